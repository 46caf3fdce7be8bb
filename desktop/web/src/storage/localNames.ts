// File-name rules for files that come to or leave this Mac: the safe last segment of a given
// name, and where a download lands.

/** The last segment of a path after "\" is read as "/"; the whole path when that is empty. */
export function fileNameOfPath(path: string): string {
  const segment = path.replace(/\\/g, "/").split("/").pop() ?? "";
  return segment === "" ? path : segment;
}

export function safeFileName(name: string): string {
  const segments = name
    .replace(/\\/g, "/")
    .trim()
    .split("/")
    .filter((segment) => segment !== "" && segment !== ".");
  if (segments.includes("..")) throw new Error(`Unsafe file name: ${name}`);
  const last = segments.at(-1);
  if (!last || last.includes("\u0000")) throw new Error(`Invalid file name: ${name}`);
  return last;
}

export function localDestination(folder: string, name: string): string {
  const base = folder.replace(/\/+$/, "");
  if (base === "") throw new Error("Local destination folder is not set");
  return `${base}/${safeFileName(name)}`;
}

const comparable = (path: string): string => path.replace(/\\/g, "/").replace(/\/+$/, "");

export const sameLocalPath = (a: string, b: string): boolean => comparable(a) === comparable(b);
