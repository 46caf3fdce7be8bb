// The one client every screen uses to reach the desktop shell: typed invoke, and events with
// listen / unlisten / emit. In a plain browser (no shell page API) isDesktop() is false and
// every call rejects, so desktop-only features stay off.
import type { CommandName, OperationName } from "./commands";

export type Unlisten = () => Promise<unknown>;

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

// What the shell's core page script puts on window.__FERRY_LANE__.
export interface ShellBridge {
  readonly label: string;
  invoke(command: string, args?: unknown): Promise<unknown>;
  readonly event: {
    listen(event: string, handler: (event: ShellEvent) => void, options?: { target?: string }): Promise<Unlisten>;
    emit(event: string, payload?: unknown): Promise<unknown>;
    emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  };
}

let installed: ShellBridge | null | undefined;

function current(): ShellBridge | null {
  if (installed !== undefined) return installed;
  const global = globalThis as { __FERRY_LANE__?: ShellBridge };
  return global.__FERRY_LANE__ ?? null;
}

// Tests put a fake in place (null: behave as a plain browser); undefined restores the page's.
export function installBridge(bridge: ShellBridge | null | undefined): void {
  installed = bridge;
}

export function isDesktop(): boolean {
  return current() !== null;
}

export function windowLabel(): string | null {
  return current()?.label ?? null;
}

const notInDesktop = "Ferry Lane Desktop is not running this page";

// Rejects with the shell's or the command's error text.
export function invoke<T = unknown>(
  name: CommandName | OperationName,
  args: Record<string, unknown> | Uint8Array = {},
): Promise<T> {
  const bridge = current();
  if (!bridge) return Promise.reject(notInDesktop);
  return bridge.invoke(name, args) as Promise<T>;
}

export function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
  options?: { target?: string },
): Promise<Unlisten> {
  const bridge = current();
  if (!bridge) return Promise.reject(notInDesktop);
  return bridge.event.listen(event, handler as (event: ShellEvent) => void, options);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  const bridge = current();
  if (!bridge) return Promise.reject(notInDesktop);
  return bridge.event.emit(event, payload ?? null).then(() => undefined);
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  const bridge = current();
  if (!bridge) return Promise.reject(notInDesktop);
  return bridge.event.emitTo(target, event, payload ?? null).then(() => undefined);
}
