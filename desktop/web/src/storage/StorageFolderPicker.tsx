// A Storage folder chooser: the user's Storage as a lazily loaded tree under "/Storage", the
// selected folder, and a new folder under it.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { isStoragePath } from "../app/appSettings";
import type { Session } from "../app/session";
import { createFolderTree, findNode, storageRoot, type FolderNode, type FolderTree } from "./folderTree";
import { createStorageFolder, listStorageFolder } from "./storageFiles";
import type { StorageEntry } from "./storageNames";
import "./folderPicker.css";

export interface StorageFolderPickerProps {
  session: Session;
  value: string;
  onChange(path: string): void;
  label?: string;
  help?: string;
  footer?: string;
  /** Folder names that are neither shown nor created (reserved names of the owner). */
  hiddenNames?: readonly string[];
  /** Exact paths that cannot be chosen. */
  blockedPaths?: readonly string[];
  blockedMessage?: string;
  /** A new key starts the tree again from the root. */
  reloadKey?: unknown;
  active?: boolean;
  listFolder?: (session: Session, path: string) => Promise<StorageEntry[]>;
  createFolder?: (session: Session, path: string) => Promise<void>;
}

const withoutTrailingSlash = (path: string): string => path.replace(/\/+$/, "") || "/";
const lastName = (path: string): string => path.slice(path.lastIndexOf("/") + 1);

interface RowProps {
  node: FolderNode;
  depth: number;
  tree: FolderTree;
  selected: string;
  onSelect(path: string): void;
}

function FolderRow({ node, depth, tree, selected, onSelect }: RowProps) {
  const open = tree.expanded.value.has(node.path);
  const empty = node.loaded && node.children.length === 0;
  return (
    <li>
      <div class={`folder-row${selected === node.path ? " selected" : ""}`} style={{ paddingLeft: `${depth * 16}px` }}>
        <button
          type="button"
          class="folder-toggle"
          aria-label={open ? "Collapse folder" : "Expand folder"}
          disabled={empty}
          onClick={() => void tree.toggle(node.path)}
        >
          {open ? "▾" : "▸"}
        </button>
        <button type="button" class="folder-name" aria-pressed={selected === node.path} onClick={() => onSelect(node.path)}>
          {node.name}
        </button>
      </div>
      {open ? (
        empty ? (
          <p class="folder-empty" style={{ paddingLeft: `${(depth + 1) * 16}px` }}>
            No subfolders
          </p>
        ) : (
          <ul>
            {node.children.map((child) => (
              <FolderRow key={child.path} node={child} depth={depth + 1} tree={tree} selected={selected} onSelect={onSelect} />
            ))}
          </ul>
        )
      ) : null}
    </li>
  );
}

export function StorageFolderPicker(props: StorageFolderPickerProps) {
  const {
    session,
    value,
    onChange,
    label = "Watch folder",
    help = "Choose a folder in your Ferry Lane storage.",
    footer = "New files in the selected folder will be downloaded automatically.",
    hiddenNames = [],
    blockedPaths = [],
    blockedMessage = "This folder cannot be selected.",
    reloadKey,
    active = true,
    createFolder = createStorageFolder,
  } = props;
  const latest = useRef(props);
  latest.current = props;
  const hidden = useMemo(() => new Set(hiddenNames), [hiddenNames.join("\u0000")]);
  const tree = useMemo(
    () =>
      createFolderTree({
        list: (path) => (latest.current.listFolder ?? listStorageFolder)(latest.current.session, path),
        hiddenNames: () => new Set(latest.current.hiddenNames ?? []),
      }),
    [],
  );
  const [selected, setSelected] = useState(isStoragePath(value) ? withoutTrailingSlash(value) : storageRoot);
  const [name, setName] = useState("");
  const wasActive = useRef(active);

  useEffect(() => {
    if (isStoragePath(value)) setSelected(withoutTrailingSlash(value));
  }, [value]);

  useEffect(() => {
    setSelected(isStoragePath(value) ? withoutTrailingSlash(value) : storageRoot);
    if (!isStoragePath(value)) onChange(storageRoot);
    void tree.reset();
  }, [session.serverUrl, session.username, reloadKey]);

  useEffect(() => {
    if (active && !wasActive.current) void tree.reloadExpanded();
    wasActive.current = active;
  }, [active]);

  function select(path: string) {
    if (!isStoragePath(path) || hidden.has(lastName(path))) return;
    if (blockedPaths.some((blocked) => withoutTrailingSlash(blocked) === withoutTrailingSlash(path))) {
      tree.error.value = blockedMessage;
      return;
    }
    tree.error.value = "";
    setSelected(path);
    onChange(path);
  }

  async function create() {
    const folderName = name.trim();
    if (!folderName) return;
    if (hidden.has(folderName)) {
      tree.error.value = `“${folderName}” is reserved and cannot be created here.`;
      return;
    }
    const parent = selected || storageRoot;
    const path = `${parent}/${folderName}`;
    try {
      tree.error.value = "";
      await createFolder(session, path);
      await tree.load(findNode(tree.root.value, parent)?.loaded ? parent : storageRoot);
      setName("");
      setSelected(path);
      onChange(path);
      void tree.expand(parent);
    } catch (failure) {
      tree.error.value = (failure instanceof Error && failure.message) || "Failed to create folder";
    }
  }

  return (
    <div class="storage-folder-picker">
      <label class="picker-label">{label}</label>
      <p class="picker-help">{help}</p>
      <p class="picker-selected">
        Selected: <code>{selected}</code>
      </p>
      {/* A list of buttons: a tree role would promise arrow-key moves that it does not have. */}
      <ul class="folder-tree">
        <FolderRow node={tree.root.value} depth={0} tree={tree} selected={selected} onSelect={select} />
      </ul>
      {tree.error.value ? (
        <p class="picker-error" role="alert">
          {tree.error.value}
        </p>
      ) : null}
      <div class="picker-new">
        <span>New folder under {selected}</span>
        <input
          type="text"
          placeholder="Folder name"
          value={name}
          onInput={(event) => setName((event.target as HTMLInputElement).value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void create();
          }}
        />
        <button type="button" disabled={name.trim() === ""} onClick={() => void create()}>
          Create
        </button>
      </div>
      <p class="picker-footer">{footer}</p>
    </div>
  );
}
