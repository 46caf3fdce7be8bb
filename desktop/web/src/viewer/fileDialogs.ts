// The shell's save dialog for one file (the open dialog is the app's `chooseFile`).
import { invoke } from "../shell/ipc";

export interface SaveDialogOptions {
  title: string;
  filterName: string;
  extensions: string[];
  defaultPath: string;
}

/** The chosen path, or null when the user cancelled. */
export async function chooseSavePath(options: SaveDialogOptions): Promise<string | null> {
  const chosen = await invoke<string | null>("dialog.save", {
    title: options.title,
    defaultPath: options.defaultPath,
    filters: [{ name: options.filterName, extensions: options.extensions }],
  });
  return typeof chosen === "string" && chosen ? chosen : null;
}
