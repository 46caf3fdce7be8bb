// Edits one face-library group: its name, shorthand code, the affixes of its people, and its
// members with their nationality, own affixes and kit numbers.
import { useEffect, useState } from "preact/hooks";
import { ModalDialog } from "../app/a11y/ModalDialog";
import { loadGroupMembers, saveGroupMembers } from "./captionLibrary";
import type { CaptionSession } from "./captionRequests";
import { cleanKitNumber, cleanShorthandCode, groupSaveBody, type GroupDraft, type Member } from "./groupSave";
import { newGroupMember } from "./peopleRules";

export interface EditGroupDialogProps {
  session: CaptionSession;
  groupId: string | null;
  textNumberAllowed?: boolean;
  onClose(): void;
  onSaved(): Promise<unknown> | void;
}

const message = (failure: unknown, fallback: string): string => (failure instanceof Error && failure.message) || fallback;
const str = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));

export function EditGroupDialog({ session, groupId, textNumberAllowed = false, onClose, onSaved }: EditGroupDialogProps) {
  const [draft, setDraft] = useState<GroupDraft | null>(null);
  const [nationality, setNationality] = useState(false);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!groupId) return;
    let current = true;
    setDraft(null);
    setError("");
    loadGroupMembers(session, groupId).then(
      ({ group, members, supportsNationality }) => {
        if (!current) return;
        const name = str(group.name);
        setDraft({ name, loadedName: name, code: str(group.replacementCode), prefix: str(group.defaultNamePrefix), suffix: str(group.defaultNameSuffix), members });
        setNationality(supportsNationality);
      },
      (failure) => current && setError(message(failure, "Could not load group members")),
    );
    return () => void (current = false);
  }, [groupId]);
  if (!groupId) return null;
  const change = (patch: Partial<GroupDraft>) => setDraft((d) => (d ? { ...d, ...patch } : d));
  const changeRow = (index: number, patch: Member) => setDraft((d) => (d ? { ...d, members: d.members.map((m, i) => (i === index ? { ...m, ...patch } : m)) } : d));

  async function save() {
    if (!draft || !groupId) return;
    const built = groupSaveBody(draft, textNumberAllowed);
    if ("error" in built) return setError(built.error);
    setSaving(true);
    setError("");
    try {
      await saveGroupMembers(session, groupId, built.body);
      await onSaved();
      onClose();
    } catch (failure) {
      setError(message(failure, "Could not save group"));
    } finally {
      setSaving(false);
    }
  }

  const columns = 3 + (nationality ? 1 : 0) + (textNumberAllowed ? 1 : 0);
  return (
    <div class="caption-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <ModalDialog heading="Edit group" onClose={onClose} class="caption-dialog">
        <p class="caption-hint">Update names, kit numbers, prefixes, and suffixes for everyone in this group.</p>
        <button type="button" class="secondary dialog-close" onClick={onClose}>
          Close
        </button>
        {error ? (
          <p class="caption-error" role="alert">
            {error}
          </p>
        ) : null}
        {!draft ? (
          error ? null : <p role="status">Loading group members…</p>
        ) : (
          <>
            <label class="caption-field">
              <span class="caption-field-label">Group name</span>
              <input value={draft.name} onInput={(e) => change({ name: e.currentTarget.value })} />
            </label>
            {textNumberAllowed ? (
              <label class="caption-field">
                <span class="caption-field-label">Shorthand code</span>
                <input
                  value={draft.code}
                  placeholder="e.g. a for Australia"
                  autocomplete="off"
                  spellcheck={false}
                  onInput={(e) => {
                    const cleaned = cleanShorthandCode(e.currentTarget.value);
                    e.currentTarget.value = cleaned;
                    change({ code: cleaned });
                  }}
                />
                <span class="caption-hint">Used with kit numbers in review: type /code+number (e.g. /a7) to autofill a player.</span>
              </label>
            ) : null}
            <p class="caption-hint">These values will apply to any people recognised from this group.</p>
            <label class="caption-field">
              <span class="caption-field-label">Group prefix</span>
              <input value={draft.prefix} placeholder="Shown before the name with [PREFIX_PPL]" onInput={(e) => change({ prefix: e.currentTarget.value })} />
            </label>
            <label class="caption-field">
              <span class="caption-field-label">Group suffix</span>
              <input value={draft.suffix} placeholder="e.g. of [nationality], [IOC] or of [group]" onInput={(e) => change({ suffix: e.currentTarget.value })} />
            </label>
            <div class="caption-row">
              <h3>Members</h3>
              <button type="button" class="secondary" onClick={() => change({ members: [...draft.members, newGroupMember()] })}>
                Add person
              </button>
            </div>
            <p class="caption-hint">Leave a row blank to use the group prefix and suffix. A value on the row overrides the group settings for that person.</p>
            <table class="caption-table">
              <thead>
                <tr>
                  <th>Name</th>
                  {nationality ? <th>Nationality</th> : null}
                  <th>Prefix</th>
                  <th>Suffix</th>
                  {textNumberAllowed ? <th>Kit #</th> : null}
                </tr>
              </thead>
              <tbody>
                {draft.members.length === 0 ? (
                  <tr>
                    <td colSpan={columns}>No members yet. Add a person to get started.</td>
                  </tr>
                ) : (
                  draft.members.map((row, i) => (
                    <tr key={str(row.personId) || i}>
                      <td>
                        <input aria-label="Name" placeholder="Full name" value={str(row.personName)} onInput={(e) => changeRow(i, { personName: e.currentTarget.value })} />
                      </td>
                      {nationality ? (
                        <td>
                          <input aria-label="Nationality" placeholder="Country or IOC" value={str(row.nationality)} onInput={(e) => changeRow(i, { nationality: e.currentTarget.value })} />
                        </td>
                      ) : null}
                      <td>
                        <input aria-label="Prefix" placeholder={draft.prefix.trim() || "Group prefix"} value={str(row.namePrefix)} onInput={(e) => changeRow(i, { namePrefix: e.currentTarget.value })} />
                      </td>
                      <td>
                        <input aria-label="Suffix" placeholder={draft.suffix.trim() || "Group suffix"} value={str(row.nameSuffix)} onInput={(e) => changeRow(i, { nameSuffix: e.currentTarget.value })} />
                      </td>
                      {textNumberAllowed ? (
                        <td>
                          <input
                            aria-label="Kit #"
                            inputMode="numeric"
                            value={str(row.recognitionNumber)}
                            onInput={(e) => {
                              const cleaned = cleanKitNumber(e.currentTarget.value);
                              e.currentTarget.value = cleaned;
                              changeRow(i, { recognitionNumber: cleaned });
                            }}
                          />
                        </td>
                      ) : null}
                    </tr>
                  ))
                )}
              </tbody>
            </table>
          </>
        )}
        <div class="caption-row caption-actions">
          <button type="button" disabled={saving || !draft} onClick={() => void save()}>
            {saving ? "Saving…" : "Save group"}
          </button>
          <button type="button" class="secondary" onClick={onClose}>
            Cancel
          </button>
        </div>
      </ModalDialog>
    </div>
  );
}
