// Sizes the main window to its content: narrow for loading and sign-in, wide when signed in.
// Failures are ignored: a window of the wrong size is still usable.
import { invoke } from "../shell/ipc";

const sizes = { narrow: { width: 480, minHeight: 540 }, wide: { width: 1020, minHeight: 520 } } as const;
// Room below the content, so that its last line does not touch the window's edge.
const bottomRoom = 24;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// The shell resizes the window later than it answers: the page sees its new width only with the
// resize event, and content measured before then is laid out at the old width.
const resized = (width: number, height: number, patienceMs = 2000) =>
  new Promise<void>((resolve) => {
    if (window.innerWidth === width && window.innerHeight === height) return resolve();
    const done = () => {
      clearTimeout(timer);
      window.removeEventListener("resize", done);
      resolve();
    };
    const timer = setTimeout(done, patienceMs);
    window.addEventListener("resize", done);
  });

// The height of what the page shows. The document's scroll height will not do: the root fills
// at least the window, so every fit would grow the window by the room below the content.
export function contentHeight(doc: Document = document): number {
  const root = doc.getElementById("root") ?? doc.body;
  const top = root.getBoundingClientRect().top;
  let bottom = top;
  for (const child of root.children) bottom = Math.max(bottom, child.getBoundingClientRect().bottom);
  return Math.ceil(bottom - top);
}

const fitted = (minHeight: number) => Math.max(contentHeight() + bottomRoom, minHeight);

// Fits and refits run one after another: a refit that read the height while a fit was between
// its two sizes would put back the fit's temporary height. The root element is marked while any
// runs, for whoever needs the window's final size.
let sizing: Promise<void> = Promise.resolve();
let sizingRunning = 0;

function inTurn(resize: () => Promise<void>): Promise<void> {
  sizingRunning += 1;
  document.documentElement.dataset.windowFit = "fitting";
  const turn = sizing.then(resize).catch(() => {
    // The shell could not resize: the window keeps the size it has, and is still usable.
  });
  sizing = turn.finally(() => {
    sizingRunning -= 1;
    if (sizingRunning === 0) document.documentElement.dataset.windowFit = "done";
  });
  return sizing;
}

export function fitWindow(kind: keyof typeof sizes): Promise<void> {
  const { width, minHeight } = sizes[kind];
  return inTurn(async () => {
    await invoke("window.unmaximize");
    const current = await invoke<{ height: number }>("window.inner_size").catch(() => ({ height: 0 }));
    const tall = Math.max(current.height, minHeight + 200, 720);
    const arrived = resized(width, tall);
    await invoke("window.set_size", { width, height: tall });
    await arrived;
    await nextFrame();
    await nextFrame();
    const height = fitted(minHeight);
    const final = resized(width, height);
    await invoke("window.set_size", { width, height });
    await final;
  });
}

// After the header stacked: keep the width, grow to the fitted height when that is taller.
export function refitKeepingWidth(): Promise<void> {
  return inTurn(async () => {
    const current = await invoke<{ width: number; height: number }>("window.inner_size");
    await nextFrame();
    await nextFrame();
    const height = Math.max(current.height, fitted(sizes.wide.minHeight));
    if (height === current.height) return;
    const arrived = resized(current.width, height);
    await invoke("window.set_size", { width: current.width, height });
    await arrived;
  });
}
