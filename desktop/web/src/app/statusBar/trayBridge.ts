// The main window's side of the tray: the menu's summary line and count follow the page
// (the main application computes the summary), and the menu's "Stop watching" reaches the
// page as `tray-stop-request`.
import { invoke, isDesktop, listen } from "../../shell/ipc";

export interface TraySummary {
  watching: boolean;
  sessionCount: number;
  signedIn: boolean;
}

export async function syncTrayMenu(summary: TraySummary): Promise<void> {
  if (!isDesktop()) return;
  try {
    await invoke("update_tray_menu", { ...summary });
  } catch (error) {
    console.warn("[tray] failed to update menu:", error);
  }
}

/** Runs `action` on every tray "Stop watching"; returns the function that stops listening. */
export async function onTrayStop(action: () => void): Promise<() => void> {
  if (!isDesktop()) return () => {};
  const stop = await listen("tray-stop-request", () => action());
  return () => void stop();
}
