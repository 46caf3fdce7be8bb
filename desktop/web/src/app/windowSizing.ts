// Sizes the main window to its content: narrow for loading and sign-in, wide when signed in.
// Failures are ignored: a window of the wrong size is still usable.
import { invoke } from "../shell/ipc";

const sizes = { narrow: { width: 480, minHeight: 540 }, wide: { width: 1020, minHeight: 520 } } as const;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export async function fitWindow(kind: keyof typeof sizes): Promise<void> {
  const { width, minHeight } = sizes[kind];
  try {
    await invoke("window.unmaximize");
    const current = await invoke<{ height: number }>("window.inner_size").catch(() => ({ height: 0 }));
    await invoke("window.set_size", { width, height: Math.max(current.height, minHeight + 200, 720) });
    await nextFrame();
    await nextFrame();
    const height = Math.max(document.documentElement.scrollHeight + 24, minHeight);
    await invoke("window.set_size", { width, height });
  } catch {
    // The shell could not resize: keep the size it has.
  }
}

// After the header stacked: keep the width, grow to the fitted height when that is taller.
export async function refitKeepingWidth(): Promise<void> {
  const { minHeight } = sizes.wide;
  try {
    const current = await invoke<{ width: number; height: number }>("window.inner_size");
    await nextFrame();
    await nextFrame();
    const fitted = Math.max(document.documentElement.scrollHeight + 24, minHeight);
    await invoke("window.set_size", { width: current.width, height: Math.max(current.height, fitted) });
  } catch {
    // As above: the window keeps its size.
  }
}
