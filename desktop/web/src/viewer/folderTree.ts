// The folder trees of the viewer's panel: nodes, the places of this Mac as roots, and loads of a
// folder's children shared by everyone who asks at the same time.
import type { Session } from "../app/session";
import { listStorageFolder } from "../storage/storageFiles";
import { isStorageFolder } from "../storage/storageNames";
import { compareNames } from "./sheetOrder";
import { isUnderLocalPath, normalisePath, pathBaseName } from "./storagePaths";
import { listChildFolders, listPlaces } from "./viewerFolders";

export type NodeKind = "home" | "volume" | "folder";

export interface TreeNode {
  name: string;
  path: string;
  kind: NodeKind;
  children: TreeNode[];
  loaded: boolean;
  loading: boolean;
  hasSubfolders: boolean;
}

export function treeNode(fields: Partial<TreeNode> & { path: string }): TreeNode {
  return {
    name: fields.name || pathBaseName(fields.path),
    kind: fields.kind ?? "folder",
    children: fields.children ?? [],
    loaded: fields.loaded ?? false,
    loading: fields.loading ?? false,
    hasSubfolders: fields.hasSubfolders ?? false,
    path: fields.path,
  };
}

interface RawFolder {
  name?: unknown;
  path?: unknown;
  kind?: unknown;
  hasSubfolders?: unknown;
}

export function nodeFromPlace(place: RawFolder): TreeNode | null {
  if (typeof place.path !== "string" || place.path === "") return null;
  const kind = place.kind === "home" || place.kind === "volume" ? place.kind : "folder";
  return treeNode({ path: place.path, name: typeof place.name === "string" ? place.name : "", kind, hasSubfolders: place.hasSubfolders === true });
}

/** The root holding a path: its own folder or the longest parent among the roots. */
export function rootHolding<T extends { path: string }>(roots: readonly T[], path: string): T | null {
  let best: T | null = null;
  for (const root of roots) if (isUnderLocalPath(root.path, path) && (!best || normalisePath(root.path).length > normalisePath(best.path).length)) best = root;
  return best;
}

/** The places of this Mac, with the tether folder first when no place holds it. */
export async function localRoots(tetherFolder: string): Promise<TreeNode[]> {
  const places = ((await listPlaces().catch(() => [])) as RawFolder[]).map(nodeFromPlace).filter((n): n is TreeNode => n !== null);
  const session = tetherFolder.trim();
  if (session !== "" && !rootHolding(places, session)) return [treeNode({ path: session, hasSubfolders: true }), ...places];
  return places;
}

/** Shares one load per key among all who ask while it runs; a failed load is forgotten. */
export function sharedLoads<T>() {
  const running = new Map<string, Promise<T>>();
  return (key: string, load: () => Promise<T>): Promise<T> => {
    const known = running.get(key);
    if (known) return known;
    const started = load().finally(() => running.delete(key));
    running.set(key, started);
    return started;
  };
}

export async function localChildren(path: string): Promise<TreeNode[]> {
  const listed = (await listChildFolders(path)) as RawFolder[];
  return listed.flatMap((entry) => {
    const node = nodeFromPlace({ ...entry, kind: "folder" });
    return node ? [node] : [];
  });
}

const probeWidth = 8;

/** A storage folder's sub-folders by name, each asked (eight at a time) whether it has its own. */
export async function storageChildren(session: Session, path: string): Promise<TreeNode[]> {
  const folders = (await listStorageFolder(session, path))
    .filter((entry) => isStorageFolder(entry))
    .sort((a, b) => compareNames(a.name, b.name))
    .map((entry) => treeNode({ path: entry.path ?? `${path}/${entry.name}`, name: entry.name }));
  for (let i = 0; i < folders.length; i += probeWidth) {
    await Promise.all(
      folders.slice(i, i + probeWidth).map(async (node) => {
        const inner = await listStorageFolder(session, node.path).catch(() => []);
        node.hasSubfolders = inner.some((entry) => isStorageFolder(entry));
      }),
    );
  }
  return folders;
}

/** A copy of the tree with the node at `path` changed. */
export function updateNode(nodes: readonly TreeNode[], path: string, change: (node: TreeNode) => TreeNode): TreeNode[] {
  return nodes.map((node) => {
    if (node.path === path) return change(node);
    if (node.children.length === 0) return node;
    const children = updateNode(node.children, path, change);
    return children.every((c, i) => c === node.children[i]) ? node : { ...node, children };
  });
}
