// The folders of a destination (saved, or being connected) as the service lists them: browse,
// go up, create a folder and pick one. An answer for a folder the picker has left is dropped.
import { failureText } from "../app/failureText";
import { useEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { defaultOAuthFolder } from "./syncNames";
import { browseDestinationFolders, type BrowseTarget, type DestinationFolder } from "./syncDestinations";

export interface DestinationFolderPickerProps {
  session: Session;
  pendingId?: string | null;
  destinationId?: string | null;
  selected: string | null;
  onSelect(path: string | null): void;
  rootLabel?: string;
  clearable?: boolean;
}

export function parentOf(path: string): string {
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

export const childPath = (current: string, name: string): string => (current === "/" ? `/${name}` : `${current}/${name}`);

export function DestinationFolderPicker(props: DestinationFolderPickerProps) {
  const { session, pendingId, destinationId, selected, onSelect, rootLabel = "/ (account root)", clearable = true } = props;
  const target: BrowseTarget | null = pendingId ? { pendingId } : destinationId ? { destinationId } : null;
  const targetKey = pendingId ? `p:${pendingId}` : destinationId ? `d:${destinationId}` : "";
  const [current, setCurrent] = useState("/");
  const [folders, setFolders] = useState<DestinationFolder[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const request = useRef(0);

  useEffect(() => setCurrent("/"), [targetKey]);

  useEffect(() => {
    if (!target) return;
    const ticket = ++request.current;
    setLoading(true);
    setError("");
    browseDestinationFolders(session, target, current).then(
      (list) => {
        if (ticket !== request.current) return;
        setFolders(list);
        setLoading(false);
      },
      (failure) => {
        if (ticket !== request.current) return;
        setFolders([]);
        setError(failureText(failure, "Could not list folders"));
        setLoading(false);
      },
    );
  }, [targetKey, current]);

  async function create() {
    const folderName = name.trim();
    if (!target || !folderName || creating) return;
    setCreating(true);
    setError("");
    const ticket = ++request.current;
    try {
      const list = await browseDestinationFolders(session, target, current, folderName);
      if (ticket === request.current) setFolders(list);
      onSelect(childPath(current, folderName));
      setName("");
    } catch (failure) {
      setError(failureText(failure, "Could not create folder"));
    } finally {
      setCreating(false);
      if (ticket === request.current) setLoading(false);
    }
  }

  if (!target) return null;
  return (
    <div class="sync-picker">
      <div class="sync-picker-bar">
        <button type="button" class="secondary" disabled={current === "/" || loading} onClick={() => setCurrent(parentOf(current))}>
          Up
        </button>
        <code>{current}</code>
      </div>
      <ul class="sync-picker-list" aria-busy={loading}>
        <li>
          <button type="button" class={`sync-picker-row${selected === "/" ? " selected" : ""}`} aria-pressed={selected === "/"} onClick={() => onSelect("/")}>
            {rootLabel}
          </button>
        </li>
        {folders.map((folder) => (
          <li key={folder.path}>
            <button
              type="button"
              class={`sync-picker-row${selected === folder.path ? " selected" : ""}`}
              aria-pressed={selected === folder.path}
              onClick={() => onSelect(folder.path)}
            >
              {folder.name}
            </button>
            <button type="button" class="secondary sync-picker-open" title={`Open ${folder.name}`} aria-label={`Open ${folder.name}`} onClick={() => setCurrent(folder.path)}>
              ›
            </button>
          </li>
        ))}
      </ul>
      {loading ? <p class="notice" role="status">Loading folders…</p> : null}
      {!loading && !error && folders.length === 0 ? <p class="notice">No folders here yet.</p> : null}
      {error ? <p class="form-error" role="alert">{error}</p> : null}
      <div class="sync-picker-new">
        <input
          type="text"
          aria-label="New folder name"
          placeholder="New folder name"
          value={name}
          onInput={(e) => setName(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void create();
            }
          }}
        />
        <button type="button" class="secondary" disabled={creating || !name.trim()} onClick={() => void create()}>
          {creating ? "Creating…" : "New folder"}
        </button>
      </div>
      <p class="notice sync-picker-footer">
        Selected: {selected ?? `the default ${defaultOAuthFolder} folder`}
        {clearable && selected ? (
          <>
            {" · "}
            <button type="button" class="link-button" onClick={() => onSelect(null)}>
              Use default folder
            </button>
          </>
        ) : null}
      </p>
    </div>
  );
}
