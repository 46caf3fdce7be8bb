// A local folder field: the chosen path and a button that opens the system's folder dialog.
import { useId } from "preact/hooks";
import { invoke } from "../shell/ipc";
import "./folderChooser.css";

export interface FolderChooserProps {
  value: string;
  onChange(path: string): void;
  label?: string;
  dialogTitle?: string;
  /** The system's one-folder dialog; null when the user cancelled. */
  chooseFolder?: (title: string) => Promise<string | null>;
}

/** One folder chosen with the shell's dialog, or null when the user cancelled. */
export async function chooseLocalFolder(title: string): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("dialog.open", { title, multiple: false, directory: true });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  return typeof path === "string" && path ? path : null;
}

export function FolderChooser({
  value,
  onChange,
  label = "Local destination folder",
  dialogTitle = "Choose local destination folder",
  chooseFolder = chooseLocalFolder,
}: FolderChooserProps) {
  const labelId = useId();
  const choose = async () => {
    const path = await chooseFolder(dialogTitle).catch(() => null);
    if (path) onChange(path);
  };
  return (
    <div class="folder-chooser" role="group" aria-labelledby={labelId}>
      <span class="folder-chooser-label" id={labelId}>
        {label}
      </span>
      <span class={value ? "folder-chooser-path" : "folder-chooser-path muted"} title={value || undefined}>
        {value || "No folder selected"}
      </span>
      <button type="button" class="secondary" onClick={() => void choose()}>
        Choose folder
      </button>
    </div>
  );
}
