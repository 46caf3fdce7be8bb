// The viewer's folder panel: the watch folders, the folders of this Mac and the account's
// storage, each row a folder to open and a place to drop photos dragged from the sheet.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { clearViewerDrag, currentViewerDrag, type ViewerDrag } from "../tether/viewerDrag";
import { localChildren, localRoots, rootHolding, sharedLoads, storageChildren, treeNode, updateNode, type TreeNode } from "./folderTree";
import { loadNavSplits, moveSplit, saveNavSplits, splitKeyStep, type NavSplits } from "./navLayout";
import { localAncestorChain, normalisePath, parentFolderPath, pathBaseName, sameLocalPath, storageAncestorChain, storageRootPath, viewerFolderKey, type ViewerFolder, type ViewerSource } from "./storagePaths";
import type { ViewerWatchRow } from "./watchRows";

export interface DropTarget extends ViewerFolder {
  name: string;
}

export interface FolderPanelProps {
  session: Session | null;
  tetherFolder: string;
  tethering: boolean;
  selected: ViewerFolder | null;
  watchRows: readonly ViewerWatchRow[];
  onSelect: (folder: ViewerFolder) => void;
  onDrop: (target: DropTarget, dragged: ViewerDrag, options: { copy: false; name: string }) => void;
}

const sameFolder = (a: ViewerFolder, b: ViewerFolder | null): boolean =>
  !!b && a.source === b.source && (a.source === "local" ? sameLocalPath(a.path, b.path) : normalisePath(a.path) === normalisePath(b.path));

/** Whether a drag may land on the folder: not when every photo already lies in it. */
export function acceptsDrop(drag: ViewerDrag | null, folder: ViewerFolder): boolean {
  if (!drag || drag.paths.length === 0) return false;
  if (drag.source !== folder.source) return true;
  return !drag.paths.every((path) => sameFolder({ source: folder.source, path: parentFolderPath(path) }, folder));
}

interface Tree {
  roots: TreeNode[];
  expanded: ReadonlySet<string>;
}

function useTree(load: (path: string) => Promise<TreeNode[]>) {
  const [tree, setTree] = useState<Tree>({ roots: [], expanded: new Set() });
  const shared = useMemo(() => sharedLoads<TreeNode[]>(), []);
  const loadRef = useRef(load);
  loadRef.current = load;
  const mark = (path: string, change: (n: TreeNode) => TreeNode) => setTree((t) => ({ ...t, roots: updateNode(t.roots, path, change) }));
  const loadChildren = async (path: string): Promise<void> => {
    mark(path, (n) => ({ ...n, loading: true }));
    try {
      const children = await shared(path.toLowerCase(), () => loadRef.current(path));
      mark(path, (n) => ({ ...n, children, loaded: true, loading: false, hasSubfolders: children.length > 0 }));
    } catch (error) {
      mark(path, (n) => ({ ...n, loading: false }));
      throw error;
    }
  };
  const expand = (path: string, open: boolean) =>
    setTree((t) => {
      const expanded = new Set(t.expanded);
      if (open) expanded.add(path.toLowerCase());
      else expanded.delete(path.toLowerCase());
      return { ...t, expanded };
    });
  return { tree, setTree, loadChildren, expand };
}

/** The row to scroll to: the session row above the tree, or a folder's row in its tree (else anywhere). */
type ScrollTarget = { kind: "session" } | { kind: "folder"; folder: ViewerFolder };

function rowElement(panel: HTMLElement, target: ScrollTarget): Element | null {
  if (target.kind === "session") return panel.querySelector(".viewer-session-row");
  const key = CSS.escape(viewerFolderKey(target.folder));
  return panel.querySelector(`.viewer-tree [data-folder="${key}"]`) ?? panel.querySelector(`[data-folder="${key}"]`);
}

function findNode(nodes: readonly TreeNode[], path: string): TreeNode | null {
  for (const node of nodes) {
    if (sameLocalPath(node.path, path)) return node;
    const inner = findNode(node.children, path);
    if (inner) return inner;
  }
  return null;
}

interface RowsProps {
  nodes: readonly TreeNode[];
  depth: number;
  source: ViewerSource;
  expanded: ReadonlySet<string>;
  row: (folder: ViewerFolder, name: string, extra?: preact.ComponentChildren, depth?: number) => preact.JSX.Element;
  onToggle: (node: TreeNode) => void;
  sessionFolder: string;
}

function TreeRows({ nodes, depth, source, expanded, row, onToggle, sessionFolder }: RowsProps) {
  return (
    <ul class="viewer-tree">
      {nodes.map((node) => {
        const open = expanded.has(node.path.toLowerCase());
        const none = !node.hasSubfolders && !node.loading;
        const toggle = (
          <button
            type="button"
            class="viewer-tree-toggle"
            aria-label={open ? "Collapse folder" : "Expand folder"}
            disabled={none}
            style={{ visibility: none ? "hidden" : "visible" }}
            onClick={() => onToggle(node)}
          >
            {node.loading ? <span class="spinner" aria-hidden="true" /> : open ? "▾" : "▸"}
          </button>
        );
        const session = source === "local" && sessionFolder !== "" && sameLocalPath(node.path, sessionFolder);
        return (
          <li key={node.path}>
            {row({ source, path: node.path }, node.name, <>{toggle}{session ? <span class="viewer-row-note">Session</span> : null}</>, depth)}
            {open && node.children.length > 0 ? <TreeRows {...{ nodes: node.children, depth: depth + 1, source, expanded, row, onToggle, sessionFolder }} /> : null}
          </li>
        );
      })}
    </ul>
  );
}

function Separator({ label, share, onMove }: { label: string; share: number; onMove: (delta: number, store: boolean) => void }) {
  const start = useRef<{ y: number; height: number } | null>(null);
  return (
    <div
      role="separator"
      tabIndex={0}
      aria-label={label}
      aria-orientation="horizontal"
      aria-valuemin={18}
      aria-valuemax={82}
      aria-valuenow={Math.round(share * 100)}
      class="viewer-nav-separator"
      onKeyDown={(e) => {
        if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          e.preventDefault();
          onMove(e.key === "ArrowDown" ? splitKeyStep : -splitKeyStep, true);
        }
      }}
      onPointerDown={(e) => {
        const panel = (e.currentTarget as HTMLElement).parentElement;
        start.current = { y: e.clientY, height: panel?.clientHeight || 1 };
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        if (!start.current) return;
        onMove((e.clientY - start.current.y) / start.current.height, false);
        start.current = { ...start.current, y: e.clientY };
      }}
      onPointerUp={() => {
        start.current = null;
        onMove(0, true);
      }}
    />
  );
}

export function FolderPanel({ session, tetherFolder, tethering, selected, watchRows, onSelect, onDrop }: FolderPanelProps) {
  const local = useTree(localChildren);
  const storage = useTree((path) => (session ? storageChildren(session, path) : Promise.resolve([])));
  const [placesLoaded, setPlacesLoaded] = useState(false);
  const [storageError, setStorageError] = useState<string | null>(null);
  const [splits, setSplits] = useState<NavSplits>(loadNavSplits);
  const [candidate, setCandidate] = useState<DropTarget | null>(null);
  const [dragging, setDragging] = useState(false);
  const sessionFolder = tetherFolder.trim();
  const nav = useRef<HTMLElement>(null);
  // Rows appear only once their parents have loaded: the scroll waits for its row.
  const pendingScroll = useRef<ScrollTarget | null>(null);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const showSession = tethering && sessionFolder !== "";

  const scrollPending = () => {
    const target = pendingScroll.current;
    const found = target && nav.current ? rowElement(nav.current, target) : null;
    if (!found) return;
    pendingScroll.current = null;
    found.scrollIntoView?.({ block: "nearest" });
  };

  const revealLocal = async (path: string, roots: TreeNode[]) => {
    let all = roots;
    if (!rootHolding(all, path)) {
      all = [treeNode({ path, hasSubfolders: true }), ...all];
      local.setTree((t) => ({ ...t, roots: [treeNode({ path, hasSubfolders: true }), ...t.roots] }));
    }
    const root = rootHolding(all, path)!;
    for (const folder of [root.path, ...localAncestorChain(root.path, path).slice(1)]) {
      local.expand(folder, true);
      await local.loadChildren(folder).catch(() => undefined);
    }
  };

  useEffect(() => {
    let live = true;
    void localRoots(sessionFolder).then(async (roots) => {
      if (!live) return;
      local.setTree({ roots, expanded: new Set() });
      const home = roots.find((r) => r.kind === "home");
      if (home) {
        local.expand(home.path, true);
        await local.loadChildren(home.path).catch(() => undefined);
      }
      setPlacesLoaded(true);
      if (sessionFolder) await revealLocal(sessionFolder, roots);
      if (!live) return;
      const chosen = selectedRef.current;
      pendingScroll.current = showSession ? { kind: "session" } : chosen ? { kind: "folder", folder: chosen } : null;
      scrollPending();
    });
    return () => void (live = false);
  }, [sessionFolder]);

  useEffect(() => {
    if (!session) return;
    storage.setTree({ roots: [treeNode({ path: storageRootPath, name: "Storage", hasSubfolders: true })], expanded: new Set([storageRootPath.toLowerCase()]) });
    setStorageError(null);
    storage.loadChildren(storageRootPath).catch((error) => setStorageError(error instanceof Error && error.message ? error.message : "Could not load Ferry Lane storage."));
  }, [session?.serverUrl, session?.username]);

  useEffect(() => {
    if (!selected) return;
    if (selected.source === "local" && placesLoaded) void revealLocal(selected.path, local.tree.roots);
    if (selected.source === "storage" && session)
      for (const folder of storageAncestorChain(selected.path)) {
        storage.expand(folder, true);
        const node = findNode(storage.tree.roots, folder);
        if (node && !node.loaded && !node.loading) void storage.loadChildren(folder).catch(() => undefined);
      }
    if (selected.source === "storage" ? session : placesLoaded) pendingScroll.current = { kind: "folder", folder: selected };
  }, [selected?.source, selected?.path, placesLoaded]);

  useEffect(scrollPending);

  useEffect(() => {
    const end = () => {
      setDragging(false);
      setCandidate(null);
    };
    const start = () => setDragging(true);
    window.addEventListener("dragstart", start);
    window.addEventListener("dragend", end);
    window.addEventListener("drop", end);
    return () => {
      window.removeEventListener("dragstart", start);
      window.removeEventListener("dragend", end);
      window.removeEventListener("drop", end);
    };
  }, []);

  const row = (folder: ViewerFolder, name: string, extra?: preact.ComponentChildren, depth = 0) => {
    const accepted = candidate !== null && sameFolder(folder, candidate) && candidate.source === folder.source;
    return (
      <div
        class={`viewer-folder-row${sameFolder(folder, selected) ? " selected" : ""}${accepted ? " drop-target" : ""}`}
        data-folder={viewerFolderKey(folder)}
        style={{ paddingLeft: `${depth * 14 + 4}px` }}
        onDragOver={(e) => {
          const drag = currentViewerDrag();
          if (!drag) return;
          if (acceptsDrop(drag, folder)) {
            e.preventDefault();
            if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
            if (!accepted) setCandidate({ ...folder, name });
          } else {
            if (e.dataTransfer) e.dataTransfer.dropEffect = "none";
            if (candidate) setCandidate(null);
          }
        }}
        onDrop={(e) => {
          const drag = currentViewerDrag();
          if (!drag || !acceptsDrop(drag, folder)) return;
          e.preventDefault();
          clearViewerDrag();
          setCandidate(null);
          onDrop({ ...folder, name }, drag, { copy: false, name });
        }}
      >
        {extra}
        <button type="button" class="viewer-folder-name" aria-current={sameFolder(folder, selected) ? "true" : undefined} onClick={() => onSelect(folder)}>
          {name}
        </button>
        {accepted ? <span class="viewer-row-note">Drop</span> : null}
      </div>
    );
  };

  const toggle = (tree: ReturnType<typeof useTree>) => (node: TreeNode) => {
    const open = !tree.tree.expanded.has(node.path.toLowerCase());
    tree.expand(node.path, open);
    if (open && !node.loaded && !node.loading) void tree.loadChildren(node.path).catch(() => undefined);
  };

  const move = (upper: 0 | 1) => (delta: number, store: boolean) =>
    setSplits((s) => {
      const next = delta === 0 ? s : moveSplit(s, upper, delta);
      if (store) saveNavSplits(next);
      return next;
    });

  return (
    <nav ref={nav} class="viewer-nav" aria-label="Viewer folders" onDragLeave={(e) => e.currentTarget === e.target && setCandidate(null)}>
      {dragging && currentViewerDrag() ? (
        <div class="viewer-drop-banner" role="status">{candidate ? `Copy or move into ${candidate.name}` : "Drop on a folder"}</div>
      ) : null}
      <section aria-label="Watch folders" style={{ flexGrow: splits[0] }}>
        <h3>Watch Folders</h3>
        {watchRows.length === 0 ? <p class="viewer-empty">No watch folders.</p> : watchRows.map((w) => (
          <div key={`${w.source}:${w.path}`}>{row(w, pathBaseName(w.path), w.note ? <span class="viewer-row-note">{w.note}</span> : null)}</div>
        ))}
      </section>
      <Separator label="Watch folder height" share={splits[0]} onMove={move(0)} />
      <section aria-label="This Mac" style={{ flexGrow: splits[1] }}>
        <h3>This Mac</h3>
        {showSession ? <div class="viewer-session-row">{row({ source: "local", path: sessionFolder }, pathBaseName(sessionFolder), <span class="viewer-row-note">Session</span>)}</div> : null}
        {!placesLoaded ? <p class="viewer-empty">Loading folders…</p> : local.tree.roots.length === 0 ? <p class="viewer-empty">No folders on this Mac.</p> : (
          <TreeRows nodes={local.tree.roots} depth={0} source="local" expanded={local.tree.expanded} row={row} onToggle={toggle(local)} sessionFolder={showSession ? sessionFolder : ""} />
        )}
      </section>
      <Separator label="This Mac height" share={splits[1]} onMove={move(1)} />
      <section aria-label="Ferry Lane" style={{ flexGrow: splits[2] }}>
        <h3>Ferry Lane</h3>
        {!session ? <p class="viewer-empty">Sign in to browse Ferry Lane storage.</p> : (
          <>
            {storageError ? <p class="viewer-error" role="alert">{storageError}</p> : null}
            <TreeRows nodes={storage.tree.roots} depth={0} source="storage" expanded={storage.tree.expanded} row={row} onToggle={toggle(storage)} sessionFolder="" />
          </>
        )}
      </section>
    </nav>
  );
}
