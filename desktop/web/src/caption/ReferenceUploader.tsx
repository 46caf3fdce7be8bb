// The "Reference faces" card: photos chosen by the user, their detected faces with name drafts,
// the ingest tools (batch options, matching libraries, names from metadata or a face sheet) and
// the adds to the face library.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { addLibraryFace, createCaptionGroup, detectFaces } from "./captionLibrary";
import type { CaptionSession } from "./captionRequests";
import { canUseSubGroups, canUseTextNumberRecognition, type Config, type PlanAccess } from "./configRules";
import type { CaptionGroup, LibraryPerson } from "./FaceLibraryPanel";
import { photoAccept } from "./FaceLibraryPanel";
import { metadataFields, readMetadataNames, type MetadataField } from "./metadataNames";
import { configuredLibraries, readImagesPerRow, readMetadataField, readNameMode, readSectionOpen, readStoredLibraries, readSwitch, referenceKeys, sectionKeys, write, type LibraryChoice, type NameMode, type SectionName } from "./referenceSettings";
import { createReferenceUploads } from "./referenceUploads";
import { StatusLines } from "./StatusLines";
import { UploadItemCard } from "./UploadItemCard";
import { Switch } from "../shares/Switch";

export interface ReferenceUploaderProps {
  session: CaptionSession;
  config: Config | null;
  planAccess: PlanAccess;
  people: LibraryPerson[];
  groups: CaptionGroup[];
  onRefresh(): Promise<unknown> | void;
}

const store = (): Storage => window.localStorage;

function Section({ name, title, children }: { name: SectionName; title: string; children: preact.ComponentChildren }) {
  const [open, setOpen] = useState(() => readSectionOpen(store(), name));
  return (
    <details
      class="reference-section"
      open={open}
      onToggle={(e) => {
        const now = (e.currentTarget as HTMLDetailsElement).open;
        setOpen(now);
        write(store(), sectionKeys[name], now ? "1" : "0");
      }}
    >
      <summary>{title}</summary>
      {open ? <div class="reference-section-body">{children}</div> : null}
    </details>
  );
}

export function ReferenceUploader(props: ReferenceUploaderProps) {
  const latest = useRef(props);
  latest.current = props;
  const [metadataOn, setMetadataOn] = useState(() => readSwitch(store(), referenceKeys.metadataEnabled));
  const [sheetOn, setSheetOn] = useState(() => readSwitch(store(), referenceKeys.documentTextEnabled));
  const [field, setField] = useState<MetadataField>(() => readMetadataField(store()));
  const [mode, setMode] = useState<NameMode>(() => readNameMode(store()));
  const [perRow, setPerRow] = useState(() => readImagesPerRow(store()));
  const [stored, setStored] = useState<LibraryChoice | null>(() => readStoredLibraries(store(), configuredLibraries(props.config)));
  const [newGroup, setNewGroup] = useState("");
  const [creating, setCreating] = useState(false);
  const libraries = stored ?? configuredLibraries(props.config);
  const textNumber = canUseTextNumberRecognition(props.planAccess);
  const settings = { metadataOn, documentTextOn: sheetOn, metadataField: field, mode, libraries, kitNumbers: textNumber };
  const current = useRef(settings);
  current.current = settings;
  const chooser = useRef<HTMLInputElement>(null);

  const uploads = useMemo(
    () =>
      createReferenceUploads({
        detect: (request) => detectFaces(latest.current.session, request),
        addFace: (face) => addLibraryFace(latest.current.session, face),
        readNames: readMetadataNames,
        people: () => latest.current.people as never,
        settings: () => current.current,
        refresh: () => latest.current.onRefresh(),
        objectUrl: (file) => URL.createObjectURL(file),
        revokeUrl: (url) => URL.revokeObjectURL(url),
      }),
    [],
  );
  useEffect(() => () => uploads.dispose(), []);

  const groupFields = canUseSubGroups(props.planAccess) || props.groups.length > 0;
  const b = uploads.batch.value;
  const flag = (key: string, on: boolean) => write(store(), key, on ? "1" : "0");
  const setLibraries = (patch: Partial<LibraryChoice>) => {
    const next = { ...libraries, ...patch };
    if (!next.useCustomLibrary && !next.useCelebrityLibrary) {
      uploads.error.value = "Enable at least one library for face matching";
      return;
    }
    setStored(next);
    write(store(), referenceKeys.librarySettings, JSON.stringify(next));
  };
  async function createGroup() {
    const name = newGroup.trim();
    if (!name || creating) return;
    setCreating(true);
    try {
      const group = await createCaptionGroup(props.session, name);
      uploads.setBatch({ groupIds: [...uploads.batch.value.groupIds, String(group.id)] });
      setNewGroup("");
      await props.onRefresh();
      uploads.info.value = `Created group ${name}.`;
    } catch {
      uploads.error.value = "Could not create group";
    } finally {
      setCreating(false);
    }
  }

  const items = uploads.items.value;
  return (
    <section class="caption-card reference-uploader" aria-label="Reference faces">
      <h3>Reference faces</h3>
      <p class="caption-hint">Upload reference photos, name detected faces, and add them to your library.</p>
      <div class="caption-row">
        <button type="button" class="primary" onClick={() => chooser.current?.click()}>
          Upload Reference Photos
        </button>
        <input
          ref={chooser}
          type="file"
          multiple
          hidden
          aria-label="Choose reference photos to upload"
          accept={photoAccept}
          onChange={(e) => {
            const files = Array.from(e.currentTarget.files ?? []);
            e.currentTarget.value = "";
            uploads.choose(files);
          }}
        />
      </div>
      <Section name="ingestTools" title="Ingest tools">
        <Section name="batch" title="Batch options">
          <label class="caption-field">
            <span class="caption-field-label">Prefix (all uploads)</span>
            <input placeholder="Added before each name" value={b.prefix} onInput={(e) => uploads.setBatch({ prefix: e.currentTarget.value })} />
          </label>
          <label class="caption-field">
            <span class="caption-field-label">Suffix (all uploads)</span>
            <input placeholder="Added after each name" value={b.suffix} onInput={(e) => uploads.setBatch({ suffix: e.currentTarget.value })} />
          </label>
          {groupFields ? (
            <fieldset class="caption-field">
              <legend class="caption-field-label">Groups (all uploads)</legend>
              {props.groups.length === 0 ? (
                <p class="caption-hint">Create a group below to assign people as you add them.</p>
              ) : (
                props.groups.map((g) => (
                  <label key={g.id} class="caption-row">
                    <input
                      type="checkbox"
                      checked={b.groupIds.includes(String(g.id))}
                      onChange={(e) => {
                        const on = e.currentTarget.checked;
                        const ids = b.groupIds.filter((id) => id !== g.id);
                        uploads.setBatch({ groupIds: on ? [...ids, String(g.id)] : ids });
                      }}
                    />
                    {String(g.name ?? "")}
                  </label>
                ))
              )}
            </fieldset>
          ) : null}
          {b.groupIds.length > 0 ? (
            <label class="caption-field">
              <span class="caption-field-label">Nationality (all uploads)</span>
              <input placeholder="Optional country name" value={b.nationality} onInput={(e) => uploads.setBatch({ nationality: e.currentTarget.value })} />
            </label>
          ) : null}
          {canUseSubGroups(props.planAccess) ? (
            <div class="caption-row">
              <label class="caption-field">
                <span class="caption-field-label">New group</span>
                <input placeholder="Group name" value={newGroup} onInput={(e) => setNewGroup(e.currentTarget.value)} onKeyDown={(e) => e.key === "Enter" && void createGroup()} />
              </label>
              <button type="button" class="secondary" disabled={creating || !newGroup.trim()} onClick={() => void createGroup()}>
                {creating ? "Creating…" : "Create group"}
              </button>
            </div>
          ) : null}
          <p class="caption-hint">Set prefix{groupFields ? ", suffix, and groups" : " and suffix"} before choosing files — every person in the batch uses the same settings.</p>
        </Section>
        <Section name="librarySettings" title="Matching libraries">
          <label class="caption-row">
            <input type="checkbox" checked={libraries.useCustomLibrary} onChange={(e) => setLibraries({ useCustomLibrary: e.currentTarget.checked })} />
            Your face library
          </label>
          <label class="caption-row">
            <input type="checkbox" checked={libraries.useCelebrityLibrary} onChange={(e) => setLibraries({ useCelebrityLibrary: e.currentTarget.checked })} />
            Celebrity library
          </label>
          {libraries.useCustomLibrary && libraries.useCelebrityLibrary ? (
            <fieldset class="caption-field">
              <legend class="caption-field-label">Priority</legend>
              {(
                [
                  ["custom_first", "Your face library first"],
                  ["celebrity_first", "Celebrity library first"],
                ] as const
              ).map(([value, label]) => (
                <label key={value} class="caption-row">
                  <input type="radio" name="reference-priority" checked={libraries.libraryPriority === value} onChange={() => setLibraries({ libraryPriority: value })} />
                  {label}
                </label>
              ))}
            </fieldset>
          ) : null}
        </Section>
        <Section name="metadata" title="Name from metadata">
          <div class="caption-toggle">
            <span id="reference-metadata-label">Read names from photo metadata on upload</span>
            <Switch label="Read names from photo metadata on upload" checked={metadataOn} onChange={(on) => (setMetadataOn(on), flag(referenceKeys.metadataEnabled, on))} />
          </div>
          <p class="caption-hint">Turn on the switch to read embedded IPTC/XMP names when you choose photos.</p>
          <fieldset class="caption-field">
            <legend class="caption-field-label">Metadata field</legend>
            {metadataFields.map((f) => (
              <label key={f.value} class="caption-row">
                <input type="radio" name="reference-metadata-field" checked={field === f.value} onChange={() => (setField(f.value), write(store(), referenceKeys.metadataField, f.value))} />
                {f.label}
              </label>
            ))}
            <p class="caption-hint">{metadataFields.find((f) => f.value === field)?.description}</p>
          </fieldset>
        </Section>
        <Section name="documentText" title="Read names from Face Sheet">
          <div class="caption-toggle">
            <span>Read names from a face sheet on upload</span>
            <Switch label="Read names from a face sheet on upload" checked={sheetOn} onChange={(on) => (setSheetOn(on), flag(referenceKeys.documentTextEnabled, on))} />
          </div>
          <p class="caption-hint">
            Turn on the switch to read printed names from a document. Amber text boxes are detected names; green text boxes were matched to a face. Face boxes show the matched name, or Unmatched. Click a text box, then click a face box to apply it.
          </p>
        </Section>
        {metadataOn || sheetOn ? (
          <fieldset class="caption-field">
            <legend class="caption-field-label">When a suggested name is found</legend>
            {(
              [
                ["placeholder", "Fill name field for review"],
                ["auto", "Add to library automatically"],
              ] as const
            ).map(([value, label]) => (
              <label key={value} class="caption-row">
                <input type="radio" name="reference-name-mode" checked={mode === value} onChange={() => (setMode(value), write(store(), referenceKeys.metadataMode, value))} />
                {label}
              </label>
            ))}
          </fieldset>
        ) : null}
      </Section>
      <StatusLines error={uploads.error.value} info={uploads.info.value} errorClass="reference-lines" />
      <div class="caption-row" role="group" aria-label="Images per row">
        <span>Images per row</span>
        {[1, 2, 3, 4].map((n) => (
          <button key={n} type="button" class={perRow === n ? "chip current" : "chip"} aria-pressed={perRow === n} onClick={() => (setPerRow(n), write(store(), referenceKeys.imagesPerRow, String(n)))}>
            {n}
          </button>
        ))}
      </div>
      {items.length === 0 ? (
        <p class="caption-hint">No photos queued yet. JPEG and PNG are supported.</p>
      ) : (
        <ul class="reference-items" style={{ gridTemplateColumns: `repeat(${perRow}, minmax(0, 1fr))` }}>
          {items.map((item) => (
            <UploadItemCard key={item.id} item={item} uploads={uploads} textNumber={textNumber} />
          ))}
        </ul>
      )}
    </section>
  );
}
