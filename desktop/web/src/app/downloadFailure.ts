// Turns the back end's download failure texts into what the watch workspace shows.

export interface DownloadFailure {
  code: number | null;
  title: string;
  explanation: string;
}

interface CodeText {
  title: string;
  explanation: string;
  /** The failure's own details replace the explanation when there are any. */
  preferDetails?: boolean;
}

const notFound: CodeText = {
  title: "File not found",
  explanation:
    "The file is no longer in the watch folder. It may have been moved, renamed, or deleted before the download finished (for example sync moving it to Sent).",
};
const denied: CodeText = {
  title: "Access denied",
  explanation: "The app could not authorize the download. Sign out and sign back in, then try again.",
};
const timedOut: CodeText = {
  title: "Download timed out",
  explanation: "The server took too long to respond. The app will usually retry automatically on the next check.",
};
const unavailable: CodeText = {
  title: "Server temporarily unavailable",
  explanation:
    "The download proxy could not reach storage (Bad Gateway). This often happens if the file was moved or deleted while downloading, or if the server was briefly overloaded.",
};
const codeTexts: ReadonlyMap<number, CodeText> = new Map([
  [404, notFound],
  [401, denied],
  [403, denied],
  [408, timedOut],
  [504, timedOut],
  [429, { title: "Too many requests", explanation: "The server asked the app to slow down. It will retry on the next check." }],
  [
    500,
    {
      title: "Server error",
      explanation: "The storage server hit an internal error while preparing the file. Try again shortly.",
      preferDetails: true,
    },
  ],
  [502, unavailable],
  [503, unavailable],
]);

const genericExplanation =
  "The file could not be downloaded. Leave it in the watch folder and the app will retry on the next check when possible.";

/** "{error}: {message}" from the JSON that starts at the first "{" of the details. */
function detailText(details: string): string {
  const start = details.indexOf("{");
  if (start < 0) return details.trim();
  try {
    const parsed: unknown = JSON.parse(details.slice(start));
    if (typeof parsed !== "object" || parsed === null) return details.trim();
    const record = parsed as Record<string, unknown>;
    const error = typeof record.error === "string" ? record.error.trim() : "";
    const message = typeof record.message === "string" ? record.message.trim() : "";
    if (error && message && error.toLowerCase() !== message.toLowerCase()) return `${error}: ${message}`;
    return error || message || details.trim();
  } catch {
    return details.trim();
  }
}

function forCode(code: number, details: string): DownloadFailure {
  const known = codeTexts.get(code);
  const detail = details ? detailText(details) : "";
  if (!known) return { code, title: `Download failed (${code})`, explanation: detail || genericExplanation };
  return { code, title: known.title, explanation: known.preferDetails && detail ? detail : known.explanation };
}

// A three-digit number names an HTTP status only where it can be one: not a port, a byte
// count or a time, and not in the back end's size checks ("Incomplete download: got 600
// bytes, ..."), which would otherwise read as statuses 600 or 500.
function statusCodeIn(text: string): number | null {
  if (/^incomplete (download|write)\b/i.test(text)) return null;
  for (const match of text.matchAll(/(?<![\d.:])(\d{3})(?![\d.])/g)) {
    const code = Number(match[1]);
    const before = text.slice(0, match.index).toLowerCase();
    const after = text.slice((match.index ?? 0) + 3).toLowerCase();
    if (code < 100 || code > 599 || /port\s*$/.test(before) || /^\s*(bytes?|ms|milliseconds?|seconds?|s\b)/.test(after)) continue;
    return code;
  }
  return null;
}

const bracketed = /^download failed \((\d{3})[^)]*?(?:\s[-\u2013\u2014]\s?([\s\S]*))?\)\s*$/i;

export function explainDownloadFailure(message: string): DownloadFailure {
  const text = message.trim();
  if (!text) return { code: null, title: "Download failed", explanation: "Unknown error" };
  const lower = text.toLowerCase();
  if (lower.startsWith("downloaded, but")) {
    return { code: null, title: "Downloaded, not moved in Storage", explanation: text };
  }
  const inBrackets = bracketed.exec(text);
  if (inBrackets) return forCode(Number(inBrackets[1]), inBrackets[2] ?? "");
  const anyCode = statusCodeIn(text);
  if (anyCode !== null) return forCode(anyCode, text);
  if (lower.includes("local destination folder is not set")) {
    return { code: null, title: "No download folder", explanation: "Choose a local folder in settings before watching." };
  }
  if (lower.includes("no such file or directory") || lower.includes("os error 2") || lower.includes("enoent")) {
    return {
      code: null,
      title: "Could not save file",
      explanation:
        "The local download folder is missing or the path is invalid. Check that the destination folder still exists, then try again.",
    };
  }
  if (lower.includes("poll failed") || lower.includes("failed to list")) {
    return { code: null, title: "Could not check watch folder", explanation: text };
  }
  return { code: null, title: "Download failed", explanation: text };
}
