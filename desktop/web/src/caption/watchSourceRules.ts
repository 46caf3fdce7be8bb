// What the watch-source panel derives from its properties: the local destination rules and
// whether the local watch can start. Pure.
const normalized = (path: string): string => path.replace(/\\/g, "/").replace(/\/+$/, "");

export const sameLocalFolder = (a: string, b: string): boolean => !!a && !!b && normalized(a) === normalized(b);

export function insideLocalFolder(path: string, folder: string): boolean {
  const p = normalized(path);
  const f = normalized(folder);
  return !!p && !!f && p !== f && p.startsWith(`${f}/`);
}

export interface LocalWatchFacts {
  localFolder: string;
  watching: boolean;
  destinationMode: "source" | "folder";
  storageDestination: string | null;
  destinationFolder: string;
}

export function canStartLocalWatch(f: LocalWatchFacts): boolean {
  if (!f.localFolder || f.watching) return false;
  if (f.destinationMode === "source") return true;
  if (f.storageDestination) return true;
  return !!f.destinationFolder && !sameLocalFolder(f.destinationFolder, f.localFolder);
}

export function destinationShown(destinationFolder: string, storageDestination: string | null, storagePathOf: (path: string) => string | null): string {
  if (destinationFolder) return storagePathOf(destinationFolder) ?? destinationFolder;
  return storageDestination ?? "";
}

export const watchingText = (watching: boolean, count: number, lastName: string | null): string =>
  (watching ? `Watching · ${count} ${count === 1 ? "image" : "images"}` : "Not watching") + (lastName ? ` · last ${lastName}` : "");
