// Opens a web page outside the app: the system browser through the back end in the desktop
// shell, a new tab without opener or referrer elsewhere.
import { invoke, isDesktop } from "./ipc";

export function openExternalLink(url: string): void {
  if (isDesktop()) {
    invoke("open_external_url", { url }).catch((error) => console.warn("[shell] could not open link:", error));
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
