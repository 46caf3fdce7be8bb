// Maps a client's path onto a folder of this service without ever leaving it.
import { join } from "node:path";

// The segments of a path; null when one of them is "..", or the path holds a NUL.
export function segments(path) {
  if (typeof path !== "string" || path.includes("\0")) return null;
  const parts = path.replaceAll("\\", "/").split("/").filter((s) => s !== "" && s !== ".");
  return parts.includes("..") ? null : parts;
}

export function inside(root, path) {
  const parts = segments(path);
  return parts === null ? null : join(root, ...parts);
}

export const json = (status, value, headers = {}) => ({
  status,
  headers: { "content-type": "application/json", ...headers },
  body: Buffer.from(JSON.stringify(value)),
});

// A request body read as one JSON object ("{}" when empty); null for anything else.
export function objectBody(body) {
  try {
    const value = JSON.parse(body.toString("utf8") || "{}");
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// A byte range request against a file of this size: {start, end} (end inclusive), "whole",
// or "unsatisfiable".
export function byteRange(header, size) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(header ?? "");
  if (!match || (match[1] === "" && match[2] === "")) return "whole";
  let start;
  let end;
  if (match[1] === "") {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === "" ? size - 1 : Math.min(Number(match[2]), size - 1);
  }
  return start >= size || start > end ? "unsatisfiable" : { start, end };
}

// A file body, whole or one range of it.
export function fileReply(path, size, rangeHeader, headers = {}) {
  const range = byteRange(rangeHeader, size);
  const base = { "accept-ranges": "bytes", "content-type": "application/octet-stream", ...headers };
  if (range === "unsatisfiable") {
    return { status: 416, headers: { "content-range": `bytes */${size}` }, body: Buffer.alloc(0) };
  }
  if (range === "whole") return { status: 200, headers: base, body: { path, start: 0, end: size - 1 } };
  return {
    status: 206,
    headers: { ...base, "content-range": `bytes ${range.start}-${range.end}/${size}` },
    body: { path, start: range.start, end: range.end },
  };
}
