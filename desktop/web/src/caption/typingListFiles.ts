// The typing lists as stored, and the import files they come from: a name on each line, or a
// code and its text per line (comma- or tab-separated, with quoted parts). Pure.
import { fileNameOfPath } from "../storage/localNames";

export interface TypingCode {
  code: string;
  replacement: string;
}

export interface TypingLists {
  trigger: 2 | 3 | 4;
  phrases: string[];
  phrasePath: string;
  phraseFile: string;
  codes: TypingCode[];
  codePath: string;
  codeFile: string;
}

export const LIST_LIMIT = 20000;
export const IMPORT_LIMIT_BYTES = 2 * 1024 * 1024;
const NAME_LIMIT = 500;
const CODE_TEXT_LIMIT = 2000;
const codeShape = /^[a-z][a-z0-9]{0,31}$/;

export const emptyTypingLists = (): TypingLists => ({ trigger: 3, phrases: [], phrasePath: "", phraseFile: "", codes: [], codePath: "", codeFile: "" });

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function normalizeCodes(list: unknown): TypingCode[] {
  const seen = new Set<string>();
  const kept: TypingCode[] = [];
  for (const row of Array.isArray(list) ? list : []) {
    const code = text(row?.code).trim().toLowerCase();
    const replacement = text(row?.replacement).trim();
    if (!codeShape.test(code) || !replacement || seen.has(code) || kept.length >= LIST_LIMIT) continue;
    seen.add(code);
    kept.push({ code, replacement });
  }
  return kept;
}

export function normalizeTypingLists(value: unknown): TypingLists {
  const v = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const trigger = v.trigger === 2 || v.trigger === 4 ? v.trigger : 3;
  const phrases = (Array.isArray(v.phrases) ? v.phrases : []).map((p) => text(p).trim()).filter(Boolean).slice(0, LIST_LIMIT);
  const phrasePath = text(v.phrasePath);
  const codePath = text(v.codePath);
  return {
    trigger,
    phrases,
    phrasePath,
    phraseFile: text(v.phraseFile) || fileNameOfPath(phrasePath),
    codes: normalizeCodes(v.codes),
    codePath,
    codeFile: text(v.codeFile) || fileNameOfPath(codePath),
  };
}

/** UTF-8 text of an import file's Base64, without a leading byte-order mark. */
export function decodeImportFile(base64: string): string {
  const binary = atob(base64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder("utf-8").decode(bytes).replace(/^\uFEFF/, "");
}

// Lines that carry data: not blank and not a "#" comment.
const dataLines = (content: string): string[] =>
  content.split(/\r\n|\n|\r/).map((line) => line.trim()).filter((line) => line !== "" && !line.startsWith("#"));

export interface ParsedNames {
  names: string[];
  skipped: number;
}

export function parseNameList(content: string): ParsedNames {
  const seen = new Set<string>();
  const names: string[] = [];
  let skipped = 0;
  for (const name of dataLines(content)) {
    if (seen.has(name.toLowerCase()) || name.length > NAME_LIMIT || names.length >= LIST_LIMIT) {
      skipped++;
      continue;
    }
    seen.add(name.toLowerCase());
    names.push(name);
  }
  if (names.length === 0) throw new Error("That file has no names. Put one name on each line.");
  return { names, skipped };
}

/** One line split at the delimiter outside double quotes; "" inside quotes is one quote. */
export function splitDelimited(line: string, delimiter: string): string[] {
  const fields: string[] = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i]!;
    if (quoted && c === '"' && line[i + 1] === '"') {
      field += '"';
      i++;
    } else if (c === '"') quoted = !quoted;
    else if (c === delimiter && !quoted) {
      fields.push(field.trim());
      field = "";
    } else field += c;
  }
  fields.push(field.trim());
  return fields;
}

const headerWords = new Set(["code", "shorthand", "abbreviation", "shortcut"]);

export interface ParsedCodes {
  codes: TypingCode[];
  skipped: number;
}

export function parseCodeList(content: string): ParsedCodes {
  const lines = dataLines(content);
  const delimiter = lines.some((line) => line.includes("\t")) ? "\t" : ",";
  const seen = new Set<string>();
  const codes: TypingCode[] = [];
  let skipped = 0;
  lines.forEach((line, index) => {
    const [first = "", second = ""] = splitDelimited(line, delimiter);
    if (index === 0 && headerWords.has(first.toLowerCase())) return;
    const code = first.trim().toLowerCase();
    const replacement = second.trim();
    if (!codeShape.test(code) || !replacement || replacement.length > CODE_TEXT_LIMIT || seen.has(code) || codes.length >= LIST_LIMIT) {
      skipped++;
      return;
    }
    seen.add(code);
    codes.push({ code, replacement });
  });
  if (codes.length === 0) throw new Error("That file has no codes. Use a code in the first column and the text in the second.");
  return { codes, skipped };
}
