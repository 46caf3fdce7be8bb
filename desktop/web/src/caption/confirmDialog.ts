// The one Yes/No confirmation of the web interface: the shell's warning dialog, the page's own
// confirmation box when the shell cannot show one, and No when neither works.
import { invoke } from "../shell/ipc";

export async function confirmDialog(message: string, title = "Ferry Lane Desktop"): Promise<boolean> {
  try {
    const chosen = await invoke("dialog.message", { message, title, kind: "warning", buttons: { ok: "Yes", cancel: "No" } });
    return chosen === "Yes";
  } catch {
    try {
      return typeof window !== "undefined" && typeof window.confirm === "function" ? window.confirm(message) : false;
    } catch {
      return false;
    }
  }
}
