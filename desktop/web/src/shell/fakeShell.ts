// An in-memory shell for Vitest: answers invoke from handlers the test registers, routes
// events between fake windows like the real shell (emit to all, emitTo one label), and
// records every call.
import { installBridge, type ShellBridge, type ShellEvent } from "./ipc";

type Handler = (args: unknown, label: string) => unknown;

interface Listener {
  label: string;
  id: number;
  event: string;
  target: string | null;
  handler: (event: ShellEvent) => void;
}

export interface FakeShell {
  // The bridge a page in window `label` sees.
  bridge(label: string): ShellBridge;
  // Answers `command`; a thrown string or error becomes the rejection text.
  handle(command: string, handler: Handler): void;
  // An event from the back end to every window, or to one label.
  fire(event: string, payload?: unknown, target?: string): void;
  readonly calls: { label: string; command: string; args: unknown }[];
  // Makes this fake the page's shell (window `label`) until the returned function runs.
  install(label?: string): () => void;
}

export function createFakeShell(): FakeShell {
  const handlers = new Map<string, Handler>();
  const listeners: Listener[] = [];
  const calls: FakeShell["calls"] = [];
  let nextId = 1;

  function deliver(event: string, payload: unknown, target?: string): void {
    for (const l of [...listeners]) {
      if (l.event !== event) continue;
      const reaches = target === undefined ? l.target === null : (l.label === target && (l.target === null || l.target === target)) || l.target === target;
      if (reaches) l.handler({ event, id: l.id, payload });
    }
  }

  function bridge(label: string): ShellBridge {
    const invoke = async (command: string, args?: unknown): Promise<unknown> => {
      calls.push({ label, command, args });
      const handler = handlers.get(command);
      if (!handler) throw `Command ${command} not found`;
      try {
        return await handler(args, label);
      } catch (error) {
        throw error instanceof Error ? error.message : error;
      }
    };
    return {
      label,
      invoke,
      event: {
        async listen(event, handler, options) {
          const id = nextId++;
          listeners.push({ label, id, event, target: options?.target ?? null, handler });
          return async () => {
            const at = listeners.findIndex((l) => l.id === id);
            if (at >= 0) listeners.splice(at, 1);
          };
        },
        async emit(event, payload) {
          deliver(event, payload ?? null);
        },
        async emitTo(target, event, payload) {
          deliver(event, payload ?? null, target);
        },
      },
    };
  }

  return {
    bridge,
    handle: (command, handler) => void handlers.set(command, handler),
    fire: (event, payload, target) => deliver(event, payload ?? null, target),
    calls,
    install(label = "main") {
      installBridge(bridge(label));
      return () => installBridge(undefined);
    },
  };
}
