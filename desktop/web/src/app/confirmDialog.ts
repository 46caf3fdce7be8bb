// The one confirmation of the web interface: the shell's message dialog ("Yes" and "No" unless
// the caller names other buttons), the page's own confirmation box when the shell cannot show
// one, and No when neither works.
import { invoke } from "../shell/ipc";

export interface ConfirmChoice {
  title?: string;
  kind?: "info" | "warning";
  okLabel?: string;
  cancelLabel?: string;
}

/** True when the first button was chosen; a text as the second argument is the title. */
export async function confirmDialog(message: string, choice: string | ConfirmChoice = {}): Promise<boolean> {
  const { title = "Ferry Lane Desktop", kind = "warning", okLabel = "Yes", cancelLabel = "No" } = typeof choice === "string" ? { title: choice } : choice;
  try {
    const chosen = await invoke("dialog.message", { message, title, kind, buttons: { ok: okLabel, cancel: cancelLabel } });
    return chosen === okLabel;
  } catch {
    try {
      return typeof window !== "undefined" && typeof window.confirm === "function" ? window.confirm(message) : false;
    } catch {
      return false;
    }
  }
}
