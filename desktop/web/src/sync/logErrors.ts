// The sync service's raw delivery errors turned into a short code and reason: copy-tool
// prefixes, JSON bodies and escaped line breaks are cleaned away before the known forms are
// looked for.

export interface ParsedSyncError {
  code: string | null;
  reason: string;
  label: string;
}

const emailSizeForms = [
  /message length is more than \d+ bytes/i,
  /10485760 bytes long/i,
  /could not shrink jpeg under the email size limit/i,
  /jpeg is too large to resize for email/i,
];

const imageTooLarge = "Failed - Image too large";
const maxReason = 200;

function parsed(code: string | null, reason: string): ParsedSyncError {
  const text = reason.trim() || "Request failed";
  return { code, reason: text, label: code ? `${code} · ${text}` : text };
}

interface Cleaned {
  text: string;
  status: string | null;
}

// A JSON body's `error` (else `message`) as text and its `status`, or null when it is no object.
function jsonBody(text: string): { text: string | null; status: string | null } | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
    const record = value as Record<string, unknown>;
    const inner = typeof record.error === "string" ? record.error : typeof record.message === "string" ? record.message : null;
    const status = typeof record.status === "number" || typeof record.status === "string" ? String(record.status) : null;
    return { text: inner, status };
  } catch {
    return null;
  }
}

function cleanUp(raw: string): Cleaned {
  let text = raw;
  let status: string | null = null;
  const copy = /^rclone\s+(?:async\s+)?copyfile error:\s*(\d{3})\s*-\s*([\s\S]*)$/i.exec(text.trim());
  if (copy) {
    status = copy[1]!;
    text = copy[2]!;
  }
  if (text.trim().startsWith("{")) {
    const body = jsonBody(text.trim());
    if (body) {
      if (body.text !== null) text = body.text;
      status ??= body.status;
    }
  }
  const lines = text
    .replace(/\\n/g, "\n")
    .replace(/\\t/g, " ")
    .split(/\r?\n/)
    .map((line) => line.trim().replace(/^\* /, "").trim())
    .filter((line) => line !== "");
  const joined = lines
    .join(" ")
    .replace(/\s+/g, " ")
    .replace(/^update stor:/i, "")
    .replace(/\d+ errors? occurred:/gi, "")
    .trim();
  return { text: joined, status };
}

/** The readable form of a raw delivery error, or null for an empty one. */
export function parseSyncError(raw: string | null | undefined): ParsedSyncError | null {
  if (!raw || !raw.trim()) return null;
  if (emailSizeForms.some((form) => form.test(raw))) return { code: null, reason: imageTooLarge, label: imageTooLarge };
  const { text, status } = cleanUp(raw);
  if (!text && !status) return null;

  const edge = /error code:\s*(\d{3})/i.exec(text);
  if (edge) return parsed(edge[1]!, text.replace(edge[0], "").trim() || "Origin timeout");

  const ssh = /ssh:\s*handshake failed/i.exec(text);
  if (ssh) return parsed("SSH", text.replace(/^ssh:\s*/i, "").trim() || "handshake failed");

  const trailing = /(?:^|\D)([45]\d{2}) (\S.*)$/.exec(text);
  if (trailing) {
    const [, number, rest] = trailing as unknown as [string, string, string];
    return status && status !== number ? parsed(status, `${number} ${rest}`) : parsed(number, rest);
  }

  const move = /Move Rename failed:\s*(\d{3})\s+([\s\S]*)/i.exec(text);
  if (move) return parsed(move[1]!, move[2]!);

  if (status) return parsed(status, text || "Request failed");
  return parsed(null, text.length > maxReason ? `${text.slice(0, 197)}…` : text);
}

/** The text an error line of the log shows for a raw message. */
export function syncErrorLine(raw: string | null | undefined): string {
  const error = parseSyncError(raw);
  if (error) return error.label;
  return (raw ?? "").trim() || "Sync failed (no error details recorded)";
}
