// Opens a web page outside the app: the system browser through the back end in the desktop
// shell, a new tab without opener or referrer elsewhere.
import { invoke, isDesktop } from "../shell/ipc";

// A refusal is logged, never thrown at the caller.
export async function openExternalLink(url: string): Promise<void> {
  if (isDesktop()) {
    await invoke("open_external_url", { url }).catch((error) => console.warn("[shell] could not open link:", error));
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
