// The face library's people and sub-groups: filter by group, create and delete groups, edit a
// person's membership, and add or remove a person's reference photos.
import { useEffect, useRef, useState } from "preact/hooks";
import { CaptionImage } from "./CaptionImage";
import { addLibraryFace, createCaptionGroup, deleteCaptionGroup, deleteLibraryFace, updateLibraryPerson } from "./captionLibrary";
import type { CaptionSession } from "./captionRequests";
import { canUseSubGroups, subGroupAllowanceText, type PlanAccess } from "./configRules";
import { confirmDialog } from "./confirmDialog";
import { EditGroupDialog } from "./EditGroupDialog";
import { StatusLines } from "./StatusLines";
import { personCoverReference } from "./peopleRules";
import { addedPhotosText, photosToAdd, REFERENCE_LIMIT, replaceNotice, sendReferencePhotos } from "./referencePhotos";

export interface LibraryPerson {
  personId?: string;
  personName?: string;
  groupIds?: string[];
  namePrefix?: string;
  nameSuffix?: string;
  recognitionNumber?: string | null;
  references?: { id?: string; thumbnailUrl?: string }[];
}

export interface CaptionGroup {
  id?: string;
  name?: string;
  personCount?: number;
}

export interface FaceLibraryPanelProps {
  session: CaptionSession;
  planAccess: PlanAccess;
  people: LibraryPerson[];
  groups: CaptionGroup[];
  search: string;
  onSearch(text: string): void;
  onRefresh(): Promise<unknown> | void;
  textNumberAllowed: boolean;
}

const message = (failure: unknown, fallback: string): string => (failure instanceof Error && failure.message) || fallback;
const str = (value: unknown): string => (typeof value === "string" ? value : "");
export const photoAccept = "image/jpeg,.jpg,.jpeg,image/png,.png";

type Reference = { id?: string; thumbnailUrl?: string };

function referenceImage(session: CaptionSession, ref: Reference | undefined, fallbackKey: string, alt: string) {
  const id = str(ref?.id);
  return (
    <CaptionImage
      session={session}
      apiPath={ref ? str(ref.thumbnailUrl) || `/api/caption/thumbnail/${id}` : null}
      cacheKey={id || fallbackKey}
      kind="thumbs"
      alt={alt}
      className="face-library-thumb"
      lazy
    />
  );
}

export function FaceLibraryPanel(props: FaceLibraryPanelProps) {
  const { session, planAccess, people, groups } = props;
  const [filter, setFilter] = useState("all");
  const [groupName, setGroupName] = useState("");
  const [editorGroup, setEditorGroup] = useState<string | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [draftGroups, setDraftGroups] = useState<string[]>([]);
  const [action, setAction] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const chooser = useRef<HTMLInputElement>(null);

  const editable = canUseSubGroups(planAccess);
  const showGroups = editable || groups.length > 0;
  const maxGroups = planAccess?.maxGroups;
  const atLimit = typeof maxGroups === "number" && maxGroups > 0 && groups.length >= maxGroups;
  const selected = people.find((p) => str(p.personId) === selectedId) ?? null;
  const filterGroup = groups.find((g) => g.id === filter) ?? null;
  const busy = action !== null;

  // A refresh while the person stays selected keeps the draft the user is editing.
  useEffect(() => setDraftGroups(selected?.groupIds ?? []), [selectedId]);

  const shown = people.filter((p) => (filter === "all" ? true : filter === "ungrouped" ? !(p.groupIds?.length ?? 0) : (p.groupIds ?? []).includes(filter)));
  const groupNames = (p: LibraryPerson) => (p.groupIds ?? []).map((id) => str(groups.find((g) => g.id === id)?.name)).filter(Boolean).join(", ");

  async function run(name: string, work: () => Promise<void>, keepSuccess = false) {
    setAction(name);
    setError("");
    if (!keepSuccess) setSuccess("");
    try {
      await work();
    } finally {
      setAction(null);
    }
  }

  const createGroup = () =>
    run("create-group", async () => {
      const name = groupName.trim();
      if (!name) return setError("Group name is required");
      try {
        const group = await createCaptionGroup(session, name);
        setGroupName("");
        setFilter(str(group.id));
        setEditorGroup(str(group.id));
        setSuccess(`Created “${name}”`);
        await props.onRefresh();
      } catch (e) {
        setError(message(e, "Could not create group"));
      }
    });

  const deleteGroup = (group: CaptionGroup, withPeople: boolean) =>
    run("delete-group", async () => {
      const name = str(group.name);
      const asked = withPeople ? `Delete “${name}” and remove its people from your library?` : `Delete “${name}”? People stay in the library, ungrouped from this team.`;
      if (!(await confirmDialog(asked))) return;
      try {
        await deleteCaptionGroup(session, str(group.id), withPeople);
        if (filter === group.id) setFilter("all");
        if (editorGroup === group.id) setEditorGroup(null);
        setSuccess(`Deleted “${name}”`);
        await props.onRefresh();
      } catch {
        setError("Could not delete group");
      }
    });

  const saveMembership = (person: LibraryPerson) =>
    run("save-person", async () => {
      try {
        await updateLibraryPerson(session, {
          personName: str(person.personName),
          groupIds: draftGroups,
          namePrefix: str(person.namePrefix),
          nameSuffix: str(person.nameSuffix),
          recognitionNumber: person.recognitionNumber ?? null,
        });
        setSuccess(`Updated groups for ${str(person.personName)}`);
        await props.onRefresh();
      } catch (e) {
        setError(message(e, "Could not update person"));
      }
    });

  async function addPhotos(person: LibraryPerson, chosen: File[]) {
    const { files, full } = photosToAdd(chosen, person.references?.length ?? 0);
    if (chooser.current) chooser.current.value = "";
    if (files.length === 0) return;
    if (full) setSuccess(replaceNotice());
    const name = str(person.personName);
    await run(
      "add-photos",
      async () => {
        const face = { personName: name, namePrefix: str(person.namePrefix), nameSuffix: str(person.nameSuffix), groupIds: person.groupIds ?? [] };
        const { added, error: failed } = await sendReferencePhotos(files, face, (f) => addLibraryFace(session, f));
        if (failed) {
          setError(message(failed, "Could not add reference photos"));
          if (added > 0) await props.onRefresh();
          return;
        }
        setSuccess(addedPhotosText(added, name));
        await props.onRefresh();
      },
      full,
    );
  }

  const removeReference = (person: LibraryPerson, id: string) =>
    run(`delete-face:${id}`, async () => {
      if (!(await confirmDialog(`Remove this reference photo from ${str(person.personName)}?`))) return;
      try {
        await deleteLibraryFace(session, id);
        setSuccess("Reference photo removed");
        await props.onRefresh();
      } catch {
        setError("Could not delete reference");
      }
    });

  const openEditor = (id: string) => {
    setFilter(id);
    setEditorGroup(id);
  };
  const allowance = subGroupAllowanceText(planAccess);

  return (
    <section class="caption-card face-library" aria-label="Face library">
      {showGroups ? (
        <div class="face-library-groups">
          <h3>Sub-groups</h3>
          {allowance ? <p class="caption-hint">{allowance}</p> : null}
          <div class="caption-row">
            <button type="button" class={filter === "all" ? "chip current" : "chip"} aria-pressed={filter === "all"} onClick={() => setFilter("all")}>
              All people
            </button>
            <button type="button" class={filter === "ungrouped" ? "chip current" : "chip"} aria-pressed={filter === "ungrouped"} onClick={() => setFilter("ungrouped")}>
              Ungrouped
            </button>
            {groups.map((g) => (
              <span key={g.id} class="face-library-group">
                <button type="button" class={filter === g.id ? "chip current" : "chip"} aria-pressed={filter === g.id} onClick={() => setFilter(str(g.id))}>
                  {str(g.name)} <span class="face-library-count">{g.personCount ?? 0}</span>
                </button>
                {editable ? (
                  <button type="button" class="icon-button" title={`Edit ${str(g.name)}`} aria-label={`Edit ${str(g.name)}`} onClick={() => openEditor(str(g.id))}>
                    ✎
                  </button>
                ) : null}
              </span>
            ))}
          </div>
          {editable ? (
            <>
              <form
                class="caption-row"
                onSubmit={(event) => {
                  event.preventDefault();
                  if (groupName.trim() && !busy && !atLimit) void createGroup();
                }}
              >
                <input aria-label="New group name" placeholder="New group name" value={groupName} disabled={busy || atLimit} onInput={(e) => setGroupName(e.currentTarget.value)} />
                <button type="submit" class="primary" disabled={busy || atLimit || !groupName.trim()}>
                  {action === "create-group" ? "…" : "Add"}
                </button>
              </form>
              {atLimit ? <p class="caption-warning">You’ve reached your plan’s sub-group limit.</p> : null}
              {filterGroup ? (
                <div class="caption-row">
                  <span>Selected “{str(filterGroup.name)}”.</span>
                  <button type="button" class="secondary" disabled={busy} onClick={() => setEditorGroup(str(filterGroup.id))}>
                    Edit members
                  </button>
                  <button type="button" class="secondary" disabled={busy} onClick={() => void deleteGroup(filterGroup, false)}>
                    Delete group
                  </button>
                  <button type="button" class="danger" disabled={busy} onClick={() => void deleteGroup(filterGroup, true)}>
                    Delete group + people
                  </button>
                </div>
              ) : (
                <p class="caption-hint">Use the pencil to edit a group’s members, kit numbers, and prefixes.</p>
              )}
            </>
          ) : (
            <p class="caption-hint">Sub-groups aren’t editable on your current plan. Upgrade to manage teams from Desktop.</p>
          )}
        </div>
      ) : null}

      <div class="face-library-people">
        <div class="caption-row">
          <input type="search" aria-label="Search people" placeholder="Search people…" value={props.search} onInput={(e) => props.onSearch(e.currentTarget.value)} />
          <button type="button" class="secondary" onClick={() => void props.onRefresh()}>
            Refresh
          </button>
        </div>
        <p class="caption-hint">Click a person to manage reference photos and sub-groups.</p>
        <StatusLines error={error} info={success} />
        {shown.length === 0 ? (
          <p class="caption-hint">No people found.</p>
        ) : (
          <ul class="face-library-grid">
            {shown.map((p) => {
              const count = p.references?.length ?? 0;
              return (
                <li key={p.personId}>
                  <button type="button" class={p.personId === selectedId ? "face-library-person current" : "face-library-person"} aria-pressed={p.personId === selectedId} onClick={() => setSelectedId(str(p.personId))}>
                    {referenceImage(session, personCoverReference(p as Record<string, unknown>) as Reference | undefined, str(p.personId), str(p.personName))}
                    <span class="face-library-name">{str(p.personName)}</span>
                    <span class="caption-hint">{groupNames(p)}</span>
                    <span class="caption-hint">{count} reference(s)</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>

      {selected ? (
        <div class="face-library-selected" aria-label={`Reference photos of ${str(selected.personName)}`} role="group">
          <div class="caption-row">
            <h4>{str(selected.personName)}</h4>
            <button type="button" class="secondary" onClick={() => setSelectedId(null)}>
              Close
            </button>
          </div>
          <ul class="face-library-grid">
            {(selected.references ?? []).map((ref) => (
              <li key={ref.id} class="face-library-reference">
                {referenceImage(session, ref, str(selected.personId), `Reference photo of ${str(selected.personName)}`)}
                <button type="button" class="secondary" disabled={busy} onClick={() => void removeReference(selected, str(ref.id))}>
                  {action === `delete-face:${ref.id}` ? "…" : "Remove"}
                </button>
              </li>
            ))}
          </ul>
          <div class="caption-row">
            <button type="button" class="primary" disabled={busy} onClick={() => chooser.current?.click()}>
              {action === "add-photos" ? "Adding…" : (selected.references?.length ?? 0) >= REFERENCE_LIMIT ? "Replace weakest" : "Add photos"}
            </button>
            <span class="caption-hint">
              {selected.references?.length ?? 0}/{REFERENCE_LIMIT} references
            </span>
            <input
              ref={chooser}
              type="file"
              multiple
              hidden
              aria-label="Choose reference photos"
              accept={photoAccept}
              onChange={(e) => void addPhotos(selected, Array.from(e.currentTarget.files ?? []))}
            />
          </div>
          {editable ? (
            <fieldset class="face-library-membership">
              <legend>Sub-groups</legend>
              {groups.length === 0 ? (
                <p class="caption-hint">Create a sub-group first.</p>
              ) : (
                groups.map((g) => (
                  <label key={g.id} class="caption-row">
                    <input
                      type="checkbox"
                      checked={draftGroups.includes(str(g.id))}
                      onChange={(e) => {
                        const checked = e.currentTarget.checked;
                        setDraftGroups((ids) => (checked ? [...ids.filter((id) => id !== g.id), str(g.id)] : ids.filter((id) => id !== g.id)));
                      }}
                    />
                    {str(g.name)}
                  </label>
                ))
              )}
              {groups.length > 0 ? (
                <button type="button" class="primary" disabled={busy} onClick={() => void saveMembership(selected)}>
                  {action === "save-person" ? "Saving…" : "Save membership"}
                </button>
              ) : null}
            </fieldset>
          ) : null}
        </div>
      ) : null}

      {editorGroup && editable ? (
        <EditGroupDialog session={session} groupId={editorGroup} textNumberAllowed={props.textNumberAllowed} onClose={() => setEditorGroup(null)} onSaved={() => props.onRefresh()} />
      ) : null}
    </section>
  );
}
