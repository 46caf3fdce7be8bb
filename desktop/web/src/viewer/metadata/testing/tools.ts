// Test-only helpers that run the real image tools (argument arrays, never a shell).
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface ToolResult {
  stdout: string;
  stderr: string;
  code: number;
}

export function run(program: string, args: string[], options: { allowFailure?: boolean } = {}): Promise<ToolResult> {
  return new Promise((resolve, reject) => {
    execFile(program, args, { maxBuffer: 256 * 1024 * 1024, timeout: 60_000 }, (error, stdout, stderr) => {
      const code = error ? (typeof error.code === "number" ? error.code : 1) : 0;
      if (error && !options.allowFailure) reject(new Error(`${program} ${args.join(" ")} failed: ${stderr || error.message}`));
      else resolve({ stdout: String(stdout), stderr: String(stderr), code });
    });
  });
}

export function runBinary(program: string, args: string[]): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    execFile(program, args, { encoding: "buffer", maxBuffer: 256 * 1024 * 1024, timeout: 60_000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${program} ${args.join(" ")} failed: ${stderr.toString() || error.message}`));
      else resolve(stdout);
    });
  });
}

/** A private temporary folder, removed by `dispose`. */
export function tempFolder(): { path: string; file: (name: string) => string; dispose: () => void } {
  const path = mkdtempSync(join(tmpdir(), "fl-metadata-"));
  return { path, file: (name) => join(path, name), dispose: () => rmSync(path, { recursive: true, force: true }) };
}

export const readBytes = (path: string): Uint8Array => new Uint8Array(readFileSync(path));
export const writeBytes = (path: string, bytes: Uint8Array): void => writeFileSync(path, bytes);

/** ExifTool's JSON for one file, all groups with family 1 names. */
export async function exiftoolJson(path: string, extra: string[] = []): Promise<Record<string, unknown>> {
  const { stdout } = await run("exiftool", ["-j", "-a", "-G1", "-struct", ...extra, path]);
  return (JSON.parse(stdout) as Record<string, unknown>[])[0] as Record<string, unknown>;
}

/** ExifTool's validation warnings, without the file-specific parts. */
export async function validationWarnings(path: string): Promise<string[]> {
  const { stdout } = await run("exiftool", ["-validate", "-warning", "-a", "-s", "-s", "-s", path], { allowFailure: true });
  return stdout.split("\n").map((line) => line.trim()).filter((line) => line && line !== "OK");
}
