// The marks the preview shows: stored ones, overridden by those read from the photos,
// overridden by those just set here. A failed write shows the previous mark again.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { marksEqual, type TetherMark } from "./marks";
import { marksChangedEvent } from "./marksStore";
import type { PreviewDeps } from "./previewDeps";
import { shownMark, type MarkLayers } from "./previewShots";

type Marks = Record<string, TetherMark>;

export function usePreviewMarks(deps: PreviewDeps, paths: readonly string[], session: Session | null) {
  const [stored, setStored] = useState<Marks>({});
  const [read, setRead] = useState<Marks>({});
  const [set, setSet] = useState<Marks>({});
  const layers = useRef<MarkLayers>({ stored, read, set });
  layers.current = { stored, read, set };

  const reloadStored = () => void deps.loadMarks().then(setStored, () => {});

  const pathsKey = paths.join("\n");
  useEffect(() => {
    let live = true;
    void deps.readMarks(paths, session).then((marks) => live && setRead(marks), () => {});
    return () => {
      live = false;
    };
  }, [pathsKey, session]);

  const markOf = (path: string): TetherMark => shownMark(layers.current, path);

  const announce = () => void deps.emit(marksChangedEvent).catch(() => {});

  async function writeOne(path: string, mark: TetherMark, previous: TetherMark): Promise<void> {
    try {
      await deps.writeMark(path, mark, session);
    } catch {
      setSet((marks) => (marks[path] && marksEqual(marks[path]!, mark) ? { ...marks, [path]: previous } : marks));
    }
  }

  /** Shows the marks at once, then writes each and tells every window. */
  async function apply(changes: readonly [string, TetherMark][]): Promise<void> {
    if (changes.length === 0) return;
    const previous = new Map(changes.map(([path]) => [path, markOf(path)]));
    setSet((marks) => ({ ...marks, ...Object.fromEntries(changes) }));
    await Promise.all(changes.map(([path, mark]) => writeOne(path, mark, previous.get(path)!)));
    announce();
  }

  return { markOf, apply, reloadStored };
}
