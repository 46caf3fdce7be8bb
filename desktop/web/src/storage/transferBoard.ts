// Keeps the back end's transfer board told of the transfers this window runs. Every change
// sends the whole picture; sends go out one after another, each with the rows as they are
// when its turn comes.
import { emit, invoke, isDesktop, listen } from "../shell/ipc";

export interface BoardRow {
  id: string;
  direction: "download" | "upload";
  name: string;
  source: string;
  bytesTotal: number;
}

export type BoardItem = Pick<BoardRow, "id" | "name" | "bytesTotal">;

const rowOf = ({ id, direction, name, source, bytesTotal }: BoardRow): BoardRow => ({ id, direction, name, source, bytesTotal });

export function createBoardBridge() {
  const queued = new Map<string, BoardRow>();
  const active = new Map<string, BoardRow>();
  let chain: Promise<void> = Promise.resolve();

  function picture() {
    const waiting = [...queued.values()].map(rowOf);
    return {
      queued: waiting.length,
      queuedFiles: waiting,
      queuedBytes: waiting.reduce((sum, row) => sum + (row.bytesTotal > 0 ? row.bytesTotal : 0), 0),
      queuedUnknown: waiting.filter((row) => !(row.bytesTotal > 0)).length,
      active: [...active.values()].map(rowOf),
    };
  }

  function sync(): Promise<void> {
    if (!isDesktop()) return chain;
    chain = chain.then(async () => {
      await invoke("transfer_sync", picture()).catch(() => undefined);
      await emit("menu-bar-activity").catch(() => undefined);
    });
    return chain;
  }

  function removeQueued(direction: string, source: string): boolean {
    let removed = false;
    for (const [id, row] of queued)
      if (row.direction === direction && row.source === source) removed = queued.delete(id) || removed;
    return removed;
  }

  return {
    replaceQueued(direction: BoardRow["direction"], source: string, items: BoardItem[]): Promise<void> {
      removeQueued(direction, source);
      for (const item of items)
        if (!active.has(item.id)) queued.set(item.id, { id: item.id, direction, name: item.name, source, bytesTotal: item.bytesTotal });
      return sync();
    },
    clearQueued(direction: BoardRow["direction"], source: string): Promise<void> {
      return removeQueued(direction, source) ? sync() : chain;
    },
    markActive(row: BoardRow): Promise<void> {
      queued.delete(row.id);
      active.set(row.id, rowOf(row));
      return sync();
    },
    dropTransfer(id: string): Promise<void> {
      const removed = active.delete(id) || queued.delete(id);
      return removed ? sync() : chain;
    },
    async listenBoardRefresh(): Promise<() => void> {
      const stop = await listen("status-bar-refresh", () => void sync());
      return () => void stop();
    },
  };
}

export type BoardBridge = ReturnType<typeof createBoardBridge>;

// The window's one board bridge.
const board = createBoardBridge();
export const { replaceQueued, clearQueued, markActive, dropTransfer, listenBoardRefresh } = board;
