// The shell's file dialog for photos to scan.
import { invoke } from "../../shell/ipc";

export const scanPhotoExtensions = ["jpg", "jpeg", "png", "heic", "heif", "hif"];

export async function choosePhotosToScan(): Promise<string[]> {
  const chosen = await invoke<string | string[] | null>("dialog.open", {
    title: "Choose photos to scan",
    multiple: true,
    directory: false,
    filters: [{ name: "Images", extensions: scanPhotoExtensions }],
  });
  if (Array.isArray(chosen)) return chosen.filter((path) => typeof path === "string" && path !== "");
  return typeof chosen === "string" && chosen ? [chosen] : [];
}
