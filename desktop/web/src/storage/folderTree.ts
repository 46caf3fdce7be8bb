// The state of a lazily loaded Storage folder tree: nodes, the expanded folders, the
// selection and one error text. Only the newest load of a path fills it in.
import { signal } from "@preact/signals";
import { isStorageFolder, type StorageEntry } from "./storageNames";

export const storageRoot = "/Storage";

export interface FolderNode {
  name: string;
  path: string;
  children: FolderNode[];
  loaded: boolean;
  loading: boolean;
}

export interface FolderTreeDeps {
  list(path: string): Promise<StorageEntry[]>;
  hiddenNames(): ReadonlySet<string>;
}

const rootNode = (): FolderNode => ({ name: "Storage", path: storageRoot, children: [], loaded: false, loading: false });

function updated(node: FolderNode, path: string, change: (node: FolderNode) => FolderNode): FolderNode {
  if (node.path === path) return change(node);
  if (!path.startsWith(`${node.path}/`)) return node;
  return { ...node, children: node.children.map((child) => updated(child, path, change)) };
}

export function findNode(node: FolderNode, path: string): FolderNode | null {
  if (node.path === path) return node;
  if (!path.startsWith(`${node.path}/`)) return null;
  for (const child of node.children) {
    const found = findNode(child, path);
    if (found) return found;
  }
  return null;
}

const byName = (a: FolderNode, b: FolderNode): number => a.name.localeCompare(b.name);

export function createFolderTree(deps: FolderTreeDeps) {
  const root = signal<FolderNode>(rootNode());
  const expanded = signal<ReadonlySet<string>>(new Set([storageRoot]));
  const error = signal<string>("");
  const loads = new Map<string, number>();

  const change = (path: string, edit: (node: FolderNode) => FolderNode) => (root.value = updated(root.value, path, edit));

  async function load(path: string): Promise<void> {
    const ticket = (loads.get(path) ?? 0) + 1;
    loads.set(path, ticket);
    change(path, (node) => ({ ...node, loading: true }));
    error.value = "";
    try {
      const entries = await deps.list(path);
      if (loads.get(path) !== ticket) return;
      const hidden = deps.hiddenNames();
      change(path, (node) => {
        const known = new Map(node.children.map((child) => [child.path, child]));
        const children = entries
          .filter((entry) => isStorageFolder(entry) && !hidden.has(entry.name))
          .map((entry) => {
            const childPath = `${path}/${entry.name}`;
            return known.get(childPath) ?? { name: entry.name, path: childPath, children: [], loaded: false, loading: false };
          })
          .sort(byName);
        return { ...node, children, loaded: true, loading: false };
      });
    } catch (failure) {
      if (loads.get(path) !== ticket) return;
      error.value = (failure instanceof Error && failure.message) || "Failed to load folder";
      change(path, (node) => ({ ...node, loading: false }));
    }
  }

  function expandedPaths(node: FolderNode): string[] {
    if (!expanded.value.has(node.path)) return [];
    return [node.path, ...node.children.flatMap(expandedPaths)];
  }

  return {
    root,
    expanded,
    error,
    load,
    // Load counters survive a reset, so an answer to a load from before it is still dropped.
    reset(): Promise<void> {
      root.value = rootNode();
      expanded.value = new Set([storageRoot]);
      error.value = "";
      return load(storageRoot);
    },
    /** Loads every expanded folder again, keeping what is known below it. */
    reloadExpanded(): Promise<void> {
      return Promise.all(expandedPaths(root.value).map(load)).then(() => undefined);
    },
    toggle(path: string): Promise<void> | void {
      const next = new Set(expanded.value);
      if (next.delete(path)) {
        expanded.value = next;
        return;
      }
      next.add(path);
      expanded.value = next;
      const node = findNode(root.value, path);
      if (node && !node.loaded && !node.loading) return load(path);
    },
    expand(path: string): Promise<void> | void {
      if (!expanded.value.has(path)) expanded.value = new Set([...expanded.value, path]);
      const node = findNode(root.value, path);
      if (node && !node.loaded && !node.loading) return load(path);
    },
  };
}

export type FolderTree = ReturnType<typeof createFolderTree>;
