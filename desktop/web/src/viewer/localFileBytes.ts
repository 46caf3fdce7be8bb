// Whole local files in and out of the page, as the back end carries them: Base64 text of the
// standard alphabet with padding.
import { decodeImportFile } from "../caption/typingListFiles";
import { invoke } from "../shell/ipc";

// The engine's own codec where it has one: photos of several megabytes pass here, and a loop
// over their characters costs a noticeable part of a second each.
type NativeBase64 = { fromBase64?(text: string): Uint8Array<ArrayBuffer> };
type NativeToBase64 = { toBase64?(): string };

export function bytesFromBase64(text: string): Uint8Array<ArrayBuffer> {
  const native = (Uint8Array as unknown as NativeBase64).fromBase64;
  if (native) return native.call(Uint8Array, text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function base64FromBytes(bytes: Uint8Array): string {
  const native = (bytes as unknown as NativeToBase64).toBase64;
  if (native) return native.call(bytes);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export async function readLocalBytes(path: string): Promise<Uint8Array<ArrayBuffer>> {
  return bytesFromBase64(await invoke<string>("read_local_file_base64", { path }));
}

/** A local text file as UTF-8, without a leading byte-order mark. */
export async function readLocalText(path: string): Promise<string> {
  return decodeImportFile(await invoke<string>("read_local_file_base64", { path }));
}

export async function writeLocalBytes(path: string, bytes: Uint8Array): Promise<void> {
  await invoke("write_downloaded_file", { path, dataBase64: base64FromBytes(bytes) });
}
