// The "XMP templates" panel of the caption setup: upload an XMP sidecar into the template
// editor, or save, apply, edit and delete templates of the user's library on the service.
import { useEffect, useState } from "preact/hooks";
import { confirmDialog } from "../app/confirmDialog";
import { chooseFile } from "../app/desktopServices";
import { failureText } from "../app/failureText";
import type { FieldTemplate } from "../caption/guestMode";
import { readLocalText } from "./localFileBytes";
import { readXmpTemplateFields } from "./metadata";
import { pathBaseName } from "./storagePaths";
import { saveLibraryTemplate } from "./templateSaving";
import {
  deleteLibraryTemplate, listLibraryTemplates, readLibraryTemplate, type LibrarySession, type LibraryTemplate,
} from "./xmpTemplateLibrary";

export interface XmpTemplatesPanelProps {
  user: LibrarySession;
  templates: readonly FieldTemplate[];
  activeFile: string | null;
  onApply: (templates: FieldTemplate[], activeFile: string | null) => void;
  onStatus: (text: string, error: boolean) => void;
}

type Busy = null | "upload" | "save" | { action: "apply" | "edit" | "delete"; filename: string };

const boxName = (fileName: string) => fileName.replace(/\.xmp$/i, "").replace(/[^\p{L}\p{N}\-_ ]/gu, "-");

export function XmpTemplatesPanel({ user, templates, activeFile, onApply, onStatus }: XmpTemplatesPanelProps) {
  const [library, setLibrary] = useState<LibraryTemplate[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [editing, setEditing] = useState<LibraryTemplate | null>(null);
  const [busy, setBusy] = useState<Busy>(null);

  async function reload(): Promise<void> {
    setLoading(true);
    try {
      setLibrary(await listLibraryTemplates(user));
      setLoadError(null);
    } catch (error) {
      setLoadError(failureText(error, "Could not load XMP templates"));
    } finally {
      setLoading(false);
    }
  }
  useEffect(() => void reload(), [user.username, user.serverUrl]);

  // One action at a time; every button waits. An empty answer (a cancelled picker) says nothing.
  async function run(kind: Busy, work: () => Promise<string>, fallback: string): Promise<void> {
    if (busy) return;
    setBusy(kind);
    try {
      const text = await work();
      if (text) onStatus(text, false);
    } catch (error) {
      onStatus(failureText(error, fallback), true);
    } finally {
      setBusy(null);
    }
  }

  const fieldsOf = async (filename: string) => readXmpTemplateFields(await readLibraryTemplate(user, filename));

  const upload = () =>
    run("upload", async () => {
      const file = await chooseFile({ title: "Choose an XMP template", filterName: "XMP", extensions: ["xmp"] });
      if (!file) return "";
      const fields = readXmpTemplateFields(await readLocalText(file));
      if (fields.length === 0) throw new Error("No metadata fields with values found in that XMP file");
      onApply(fields, null);
      setName(boxName(pathBaseName(file)));
      return `Loaded ${pathBaseName(file)} into the metadata editor`;
    }, "Could not read XMP file");

  const save = () =>
    run("save", async () => {
      const saved = await saveLibraryTemplate({ session: user, name, templates, library, editing });
      onApply([...templates], saved.filename);
      setEditing(null);
      await reload();
      return saved.updated ? `Updated “${name.trim()}”` : `Saved and applied “${name.trim()}”`;
    }, "Could not save XMP template");

  const apply = (entry: LibraryTemplate) =>
    run({ action: "apply", filename: entry.filename }, async () => {
      onApply(await fieldsOf(entry.filename), entry.filename);
      return `Applied “${entry.name}”`;
    }, "Could not apply XMP template");

  const edit = (entry: LibraryTemplate) =>
    run({ action: "edit", filename: entry.filename }, async () => {
      onApply(await fieldsOf(entry.filename), null);
      setEditing(entry);
      setName(entry.name);
      return `Editing “${entry.name}”. Save to update the library copy.`;
    }, "Could not open XMP template");

  const remove = async (entry: LibraryTemplate) => {
    if (busy) return;
    if (!(await confirmDialog(`Delete template “${entry.name}”? This cannot be undone.`, "Delete XMP template"))) return;
    await run({ action: "delete", filename: entry.filename }, async () => {
      await deleteLibraryTemplate(user, entry.filename);
      if (activeFile === entry.filename) onApply([...templates], null);
      if (editing?.filename === entry.filename) setEditing(null);
      await reload();
      return `Deleted “${entry.name}”`;
    }, "Could not delete XMP template");
  };

  const doing = (action: string, filename: string) => typeof busy === "object" && busy !== null && busy.action === action && busy.filename === filename;
  return (
    <section class="xmp-templates" aria-labelledby="xmp-templates-heading">
      <h3 id="xmp-templates-heading">XMP templates</h3>
      <p>Upload an XMP sidecar into the editor, or apply a saved template from your library.</p>
      <button type="button" disabled={busy !== null} onClick={() => void upload()}>{busy === "upload" ? "Reading…" : "Upload XMP"}</button>
      <div class="xmp-template-save">
        <label for="xmp-template-name">{editing ? "Save edits as" : "Save current template as"}</label>
        <input id="xmp-template-name" type="text" placeholder="Template name" value={name} disabled={busy !== null}
          onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)} />
        <button type="button" disabled={busy !== null || name.trim() === ""} onClick={() => void save()}>
          {busy === "save" ? "Saving…" : editing ? "Save changes" : "Save to library"}
        </button>
      </div>
      {editing && (
        <p class="xmp-template-editing">
          Editing “{editing.name}”. Save updates that library copy, or change the name to save a new one.{" "}
          <button type="button" disabled={busy !== null} onClick={() => setEditing(null)}>Cancel edit</button>
        </p>
      )}
      <h4>Your library</h4>
      {loading && <p>Loading templates…</p>}
      {!loading && loadError && <p role="alert">{loadError}</p>}
      {!loading && !loadError && library.length === 0 && <p>No saved XMP templates yet.</p>}
      <ul class="xmp-template-list">
        {library.map((entry) => (
          <li key={entry.filename}>
            <span class="xmp-template-name">{entry.name}</span>
            {entry.filename === activeFile && <span class="badge">Active</span>}
            {editing?.filename === entry.filename && <span class="badge">Editing</span>}
            <button type="button" disabled={busy !== null} onClick={() => void apply(entry)}>{doing("apply", entry.filename) ? "Applying…" : "Apply"}</button>
            <button type="button" disabled={busy !== null} onClick={() => void edit(entry)}>{editing?.filename === entry.filename ? "Editing" : "Edit"}</button>
            <button type="button" disabled={busy !== null} onClick={() => void remove(entry)}>Delete</button>
          </li>
        ))}
      </ul>
    </section>
  );
}
