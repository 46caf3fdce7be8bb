// The metadata editor: the IPTC fields of the photo on screen, or of several selected photos at
// once, for local photos and photos in storage; fields load from and save to XMP files.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { chooseFile } from "../app/desktopServices";
import { expandAllCodes } from "../caption/shorthandCodes";
import { ShorthandField } from "../caption/ShorthandField";
import { changedFields, iptcLabels, listFields, loadShownFields, saveShownFields, targetsText, textAreaRows, wideFields, withLoadedFields } from "./editorFields";
import { readEditorFields, writeEditorFields, writeEditorXmp } from "./editorIo";
import { chooseSavePath } from "./fileDialogs";
import { emptyIptc, iptcFieldsFromXmp, IPTC_KEYS, xmpSidecarPath, type IptcFields, type IptcKey } from "./iptcFields";
import { readLocalText } from "./localFileBytes";
import { storagePhotoEditable, writeXmpFile } from "./photoMetadata";
import { isStoragePath, pathBaseName } from "./storagePaths";
import { useEditorCodes } from "./useEditorCodes";

export interface MetadataEditorPanelProps {
  path: string;
  paths: readonly string[];
  user: Session | null;
}

interface Note {
  text: string;
  error: boolean;
}

const xmpFilter = { filterName: "XMP", extensions: ["xmp"] };

function expandedValues(values: IptcFields, table: Parameters<typeof expandAllCodes>[1]): IptcFields {
  return Object.fromEntries(Object.entries(values).map(([key, value]) => [key, key === "capturedAt" ? value : expandAllCodes(value, table)])) as IptcFields;
}

const pick = (values: IptcFields, keys: readonly IptcKey[]): Partial<IptcFields> => Object.fromEntries(keys.map((k) => [k, values[k]]));

export function MetadataEditorPanel({ path, paths, user }: MetadataEditorPanelProps) {
  const [shown, setShown] = useState<IptcKey[]>(loadShownFields);
  const [current, setCurrent] = useState<IptcFields>(emptyIptc);
  const [saved, setSaved] = useState<IptcFields>(emptyIptc);
  const [reading, setReading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [note, setNote] = useState<Note | null>(null);
  const [multi, setMulti] = useState(false);
  const [adding, setAdding] = useState<IptcKey | "">("");
  const { table, names } = useEditorCodes(user);

  const editable = storagePhotoEditable(path, user);
  const editableSelection = useMemo(() => paths.filter((p) => storagePhotoEditable(p, user)), [paths.join("\n"), Boolean(user)]);
  const selectionKey = editableSelection.join("\n");
  useEffect(() => setMulti(editableSelection.length > 1), [selectionKey]);
  const targets = multi && editableSelection.length > 1 ? editableSelection : editable ? [path] : [];

  // The committed values for the write made when the photo is left: effects' clean-ups run
  // before this effect takes the next render's values.
  const latest = useRef({ path, current, saved, shown, user, table });
  useEffect(() => {
    latest.current = { path, current, saved, shown, user, table };
  });
  const onScreen = useRef(path);
  onScreen.current = path;

  const updateShown = (next: IptcKey[]) => {
    setShown(next);
    saveShownFields(next);
  };

  useEffect(() => {
    setNote(null);
    const empty = emptyIptc();
    if (!editable) {
      setCurrent(empty);
      setSaved(empty);
      return;
    }
    setReading(true);
    setCurrent(empty);
    setSaved(empty);
    readEditorFields(path, user).then(
      (values) => {
        if (onScreen.current !== path) return;
        setCurrent(values);
        setSaved(values);
        setReading(false);
      },
      (error) => {
        if (onScreen.current !== path) return;
        setNote({ text: failureText(error, "Metadata could not be read from this photo."), error: true });
        setReading(false);
      },
    );
    return () => saveOnLeaving();
  }, [path, editable]);

  function saveOnLeaving(): void {
    const left = latest.current;
    if (!storagePhotoEditable(left.path, left.user)) return;
    const changed = changedFields(left.shown, left.current, left.saved);
    if (changed.length === 0 || (isStoragePath(left.path) && !left.user)) return;
    const values = pick(expandedValues(left.current, left.table), changed);
    const name = pathBaseName(left.path) || "this photo";
    writeEditorFields(left.path, left.user, values).then(
      () => {
        if (onScreen.current === left.path) setSaved((s) => ({ ...s, ...values }));
      },
      (error) => {
        const reason = failureText(error, "");
        setNote({ text: reason ? `Could not save metadata for ${name}. ${reason}` : `Could not save metadata for ${name}.`, error: true });
      },
    );
  }

  const busy = reading || saving;
  const changed = changedFields(shown, current, saved);

  async function apply(): Promise<void> {
    const startedOn = path;
    const expanded = expandedValues(current, table);
    setCurrent(expanded);
    const keys = changedFields(shown, expanded, saved);
    setSaving(true);
    try {
      let last: string = "skipped";
      for (const target of targets) last = await writeEditorFields(target, user, pick(expanded, keys));
      if (targets.includes(onScreen.current)) setSaved((s) => ({ ...s, ...pick(expanded, keys) }));
      if (onScreen.current !== startedOn) return;
      const what = targetsText(targets.length);
      const left = multi && editableSelection.length < paths.length ? " Photos in Ferry Lane storage were left unchanged." : "";
      setNote({ text: `${last === "sidecar" ? `Saved an XMP file beside ${what}.` : `Saved metadata on ${what}.`}${left}`, error: false });
    } catch (error) {
      setNote({ text: failureText(error, "Metadata could not be saved."), error: true });
    } finally {
      setSaving(false);
    }
  }

  async function loadXmp(): Promise<void> {
    try {
      const file = await chooseFile({ title: "Load XMP", ...xmpFilter });
      if (!file) return;
      const loaded = iptcFieldsFromXmp(await readLocalText(file));
      const keys = IPTC_KEYS.filter((k) => loaded[k] !== undefined);
      if (keys.length === 0) return setNote({ text: "That XMP file has no metadata fields this editor can use.", error: true });
      setCurrent((c) => ({ ...c, ...loaded }));
      updateShown(withLoadedFields(shown, keys));
      const text = keys.length === 1 ? "Loaded 1 field from XMP. Apply writes it to the photo." : `Loaded ${keys.length} fields from XMP. Apply writes them to the photo.`;
      setNote({ text, error: false });
    } catch (error) {
      setNote({ text: failureText(error, "That XMP file could not be read."), error: true });
    }
  }

  async function saveXmp(): Promise<void> {
    const expanded = expandedValues(current, table);
    setCurrent(expanded);
    try {
      if (targets.length > 1) {
        const keys = changedFields(shown, expanded, saved);
        if (keys.length === 0) return setNote({ text: "Change a field before saving an XMP file for every selected photo.", error: true });
        setSaving(true);
        for (const target of targets) await writeEditorXmp(target, user, pick(expanded, keys));
        return setNote({ text: `Saved an XMP file beside ${targets.length} photos.`, error: false });
      }
      const photo = targets[0] ?? "";
      const proposal = photo === "" ? "metadata.xmp" : isStoragePath(photo) ? pathBaseName(xmpSidecarPath(photo)) : xmpSidecarPath(photo);
      const chosen = await chooseSavePath({ title: "Save XMP", ...xmpFilter, defaultPath: proposal });
      if (!chosen) return;
      const file = /\.xmp$/i.test(chosen) ? chosen : `${chosen}.xmp`;
      setSaving(true);
      await writeXmpFile(file, pick(expanded, shown));
      setNote({ text: `Saved ${pathBaseName(file) || "XMP file"}.`, error: false });
    } catch (error) {
      setNote({ text: failureText(error, "The XMP file could not be saved."), error: true });
    } finally {
      setSaving(false);
    }
  }

  const hidden = IPTC_KEYS.filter((k) => !shown.includes(k));
  return (
    <section class="metadata-editor" aria-label="Metadata">
      <h2>Metadata</h2>
      {path === "" && <p class="metadata-note">Choose a photo.</p>}
      {path !== "" && !editable && <p class="metadata-note">Sign in to read and write metadata on photos in Ferry Lane storage.</p>}
      {reading && <p class="metadata-note">Reading metadata…</p>}
      {current.capturedAt && <p class="metadata-captured">Captured {current.capturedAt}</p>}
      {editableSelection.length > 1 && (
        <label class="metadata-multi">
          <input type="checkbox" checked={multi} onChange={(e) => setMulti((e.currentTarget as HTMLInputElement).checked)} />
          Edit {editableSelection.length} selected photos
        </label>
      )}
      {shown.length === 0 && <p class="metadata-note">Add a field to edit metadata.</p>}
      <div class="metadata-fields">
        {shown.map((key) => (
          <FieldRow key={key} field={key} value={current[key]} disabled={busy || targets.length === 0} table={table} names={names}
            onChange={(value) => setCurrent((c) => ({ ...c, [key]: value }))} onRemove={() => updateShown(shown.filter((k) => k !== key))} />
        ))}
      </div>
      <div class="metadata-add">
        <select aria-label="Add a metadata field" value={adding} disabled={hidden.length === 0} onChange={(e) => setAdding((e.currentTarget as HTMLSelectElement).value as IptcKey)}>
          <option value="">{hidden.length === 0 ? "All fields are shown" : "Add a field"}</option>
          {hidden.map((k) => <option key={k} value={k}>{iptcLabels[k]}</option>)}
        </select>
        <button type="button" disabled={adding === ""} onClick={() => adding && (updateShown([...shown, adding]), setAdding(""))}>Add</button>
      </div>
      <div class="metadata-actions">
        <button type="button" disabled={busy || targets.length === 0 || changed.length === 0} onClick={() => void apply()}>
          {saving ? "Saving…" : targets.length > 1 ? `Apply to ${targets.length} photos` : "Apply"}
        </button>
        <button type="button" disabled={busy} onClick={() => void loadXmp()}>Load XMP</button>
        <button type="button" disabled={busy} onClick={() => void saveXmp()}>{targets.length > 1 ? `Save XMP for ${targets.length}` : "Save XMP"}</button>
      </div>
      {note && <p class={note.error ? "metadata-error" : "metadata-message"} role={note.error ? "alert" : "status"}>{note.text}</p>}
    </section>
  );
}

interface FieldRowProps {
  field: IptcKey;
  value: string;
  disabled: boolean;
  table: Parameters<typeof expandAllCodes>[1];
  names: readonly string[];
  onChange: (value: string) => void;
  onRemove: () => void;
}

function FieldRow({ field, value, disabled, table, names, onChange, onRemove }: FieldRowProps) {
  const id = `iptc-${field}`;
  const rows = textAreaRows[field];
  const placeholder = listFields.has(field) ? "Separate with commas" : undefined;
  return (
    <div class={wideFields.has(field) ? "metadata-field wide" : "metadata-field"}>
      <div class="metadata-label">
        <label for={id}>{iptcLabels[field]}</label>
        <button type="button" class="metadata-remove" aria-label={`Remove ${iptcLabels[field]}`} onClick={onRemove}>Remove</button>
      </div>
      <ShorthandField value={value} onChange={onChange} table={table} names={names} disabled={disabled}>
        {(f) => {
          const common = {
            id, value: f.value, disabled: f.disabled, placeholder,
            onInput: (e: Event) => { const t = e.currentTarget as HTMLInputElement; f.onInput(t.value, t.selectionStart ?? t.value.length); },
            onKeyDown: f.onKeyDown, onFocus: f.onFocus, onBlur: f.onBlur,
            onSelect: (e: Event) => f.onCaret((e.currentTarget as HTMLInputElement).selectionStart ?? 0),
          };
          return rows ? <textarea rows={rows} {...common} /> : <input type="text" {...common} />;
        }}
      </ShorthandField>
    </div>
  );
}
