// The "Team list" card: squads read from a team sheet or typed by hand, saved to the face
// library and a sub-group, with a reference photo per player when the user has one.
import { useEffect, useRef, useState } from "preact/hooks";
import { isJpegOrPngFile, readFileAsDataUrl } from "./captionImage";
import { addLibraryFace, importTeamList, parseTeamList } from "./captionLibrary";
import type { CaptionSession } from "./captionRequests";
import type { PlanAccess } from "./configRules";
import type { CaptionGroup, LibraryPerson } from "./FaceLibraryPanel";
import { photoAccept } from "./FaceLibraryPanel";
import { FilledSelect } from "./FilledSelect";
import { StatusLines } from "./StatusLines";
import {
  CREATE_GROUP,
  groupModes,
  importBody,
  importedText,
  manualBody,
  matchedPerson,
  namedSelectedCount,
  newManualTeam,
  newMember,
  parsedTeam,
  playerAffixes,
  savedText,
  selectedCount,
  teamListKind,
  type GroupMode,
  type RosterMember,
  type RosterTeam,
} from "./rosterRules";

export interface TeamListCardProps {
  session: CaptionSession;
  planAccess: PlanAccess;
  people: LibraryPerson[];
  groups: CaptionGroup[];
  onRefresh(): Promise<unknown> | void;
}

const message = (failure: unknown, fallback: string): string => (failure instanceof Error && failure.message) || fallback;

function readText(file: File): Promise<string> {
  return file.text().catch(() => {
    throw new Error("Could not read file");
  });
}

function TeamFields({ team, groups, change, namePlaceholder }: { team: RosterTeam; groups: CaptionGroup[]; change(t: RosterTeam): void; namePlaceholder: string }) {
  const options = [{ value: CREATE_GROUP, label: "Create new group" }, ...groups.map((g) => ({ value: String(g.id), label: String(g.name ?? "") }))];
  return (
    <div class="team-fields">
      <label class="caption-field">
        <span class="caption-field-label">Team name</span>
        <input placeholder={namePlaceholder} value={team.name} onInput={(e) => change({ ...team, name: e.currentTarget.value, createGroupName: e.currentTarget.value.trim() })} />
      </label>
      <div class="caption-field">
        <span class="caption-field-label">Save to group</span>
        <FilledSelect
          label="Save to group"
          value={team.targetGroupId ?? CREATE_GROUP}
          options={options}
          onChange={(v) => change(v === CREATE_GROUP ? { ...team, targetGroupId: null, createGroupName: team.name.trim() || team.createGroupName } : { ...team, targetGroupId: v })}
        />
      </div>
      <label class="caption-field">
        <span class="caption-field-label">Team prefix</span>
        <input placeholder="Added before each name" value={team.defaultNamePrefix} onInput={(e) => change({ ...team, defaultNamePrefix: e.currentTarget.value })} />
      </label>
      <label class="caption-field">
        <span class="caption-field-label">Team suffix</span>
        <input placeholder="Added after each name" value={team.defaultNameSuffix} onInput={(e) => change({ ...team, defaultNameSuffix: e.currentTarget.value })} />
      </label>
    </div>
  );
}

export function TeamListCard(props: TeamListCardProps) {
  const { session, people, groups } = props;
  const [tab, setTab] = useState<"upload" | "manual">("upload");
  const [mode, setMode] = useState<GroupMode>("add");
  const [teams, setTeams] = useState<RosterTeam[]>([]);
  const [fileName, setFileName] = useState("");
  const [warnings, setWarnings] = useState<string[]>([]);
  const [reading, setReading] = useState(false);
  const [importing, setImporting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [photoFor, setPhotoFor] = useState<string | null>(null);
  const [manual, setManual] = useState<RosterTeam>(() => newManualTeam());
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  const sheetChooser = useRef<HTMLInputElement>(null);
  const photoChooser = useRef<HTMLInputElement>(null);
  const photoMember = useRef<string | null>(null);

  const rematch = (m: RosterMember, keepEarlier: boolean): RosterMember => ({ ...m, matchedPersonName: matchedPerson(m.name, people) ?? (keepEarlier ? m.matchedPersonName ?? null : null) });
  useEffect(() => {
    setManual((t) => ({ ...t, members: t.members.map((m) => rematch(m, true)) }));
  }, [people]);

  async function readSheet(file: File) {
    setFileName(file.name);
    setReading(true);
    setError("");
    setInfo("");
    try {
      const kind = teamListKind(file.name);
      if (!kind) {
        setError("Use a JPEG, PNG, TXT, CSV, or TSV team list.");
        return;
      }
      const input = kind === "image" ? { fileName: file.name, imageBase64: await readFileAsDataUrl(file) } : { fileName: file.name, text: await readText(file) };
      const reply = await parseTeamList(session, input);
      setTeams(reply.teams.map((t) => parsedTeam(t, groups)));
      setWarnings(reply.warnings.map(String));
    } catch (e) {
      setError(message(e, "Could not parse team list"));
      setTeams([]);
    } finally {
      setReading(false);
    }
  }

  async function runImport() {
    if (teams.length === 0) return setError("Parse a team list first.");
    setImporting(true);
    setError("");
    setInfo("");
    try {
      const reply = await importTeamList(session, importBody(mode, teams));
      setInfo(importedText(reply, selectedCount(teams)));
      const more = Array.isArray(reply.warnings) ? reply.warnings.map(String) : [];
      if (more.length) setWarnings(more);
      setTeams([]);
      setFileName("");
      await props.onRefresh();
    } catch (e) {
      setError(message(e, "Could not import team list"));
    } finally {
      setImporting(false);
    }
  }

  async function saveManual() {
    const team = manual.name.trim();
    const n = namedSelectedCount(manual);
    setError("");
    setInfo("");
    if (!team) return setError("Team name is required.");
    if (n === 0) return setError("Add at least one player with a name.");
    setSaving(true);
    try {
      const reply = await importTeamList(session, manualBody(mode, manual));
      setInfo(savedText(reply, n, team));
      setManual(newManualTeam());
      await props.onRefresh();
    } catch (e) {
      setError(message(e, "Could not save team list"));
    } finally {
      setSaving(false);
    }
  }

  const nameOf = (id: string | null) => manual.members.find((m) => m.id === id)?.name.trim() ?? "";
  function pickPhoto(member: RosterMember) {
    if (!member.name.trim()) return setError("Enter a player name before adding a reference photo.");
    photoMember.current = member.id;
    photoChooser.current?.click();
  }
  async function addPhoto(file: File | undefined) {
    const id = photoMember.current;
    const name = nameOf(id);
    if (!file || !id || !isJpegOrPngFile(file)) return;
    if (!name) return setError("Enter a player name before adding a reference photo.");
    const member = manual.members.find((m) => m.id === id)!;
    setPhotoFor(id);
    setError("");
    try {
      await addLibraryFace(session, {
        personName: name,
        imageBase64: await readFileAsDataUrl(file),
        ...playerAffixes(manual, member),
        recognitionNumber: member.number,
        nationality: member.nationality,
        groupIds: manual.targetGroupId ? [manual.targetGroupId] : [],
      });
      setManual((t) => ({ ...t, members: t.members.map((m) => (m.id === id ? { ...m, referencePhotosAdded: (m.referencePhotosAdded ?? 0) + 1, matchedPersonName: name } : m)) }));
      setInfo(`Reference photo added for ${name}.`);
      await props.onRefresh();
    } catch (e) {
      setError(message(e, "Could not add reference photo"));
    } finally {
      setPhotoFor(null);
    }
  }

  const setMember = (id: string, patch: Partial<RosterMember>, rematchName = false) =>
    setManual((t) => ({ ...t, members: t.members.map((m) => (m.id === id ? (rematchName ? rematch({ ...m, ...patch }, false) : { ...m, ...patch }) : m)) }));
  const setParsedMember = (teamId: string, id: string, patch: Partial<RosterMember>) =>
    setTeams((ts) => ts.map((t) => (t.id !== teamId ? t : { ...t, members: t.members.map((m) => (m.id === id ? { ...m, ...patch } : m)) })));
  const selected = selectedCount(teams);
  const named = namedSelectedCount(manual);

  return (
    <section class="caption-card team-list" aria-label="Team list">
      <h3>Team list</h3>
      <p class="caption-hint">Upload a teamsheet or build a squad by hand. Players are saved to your library and group even without a face photo.</p>
      <div class="caption-tabs" role="tablist" aria-label="Team list source">
        {(
          [
            ["upload", "Upload file"],
            ["manual", "Create team list"],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} class={tab === id ? "caption-tab current" : "caption-tab"} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>
      <StatusLines error={error} info={info} />
      <div class="caption-field">
        <span class="caption-field-label">If the group already exists</span>
        <FilledSelect label="If the group already exists" value={mode} options={groupModes} onChange={(v) => setMode(v as GroupMode)} />
      </div>
      {tab === "upload" ? (
        <div role="tabpanel" aria-label="Upload file">
          <input
            ref={sheetChooser}
            type="file"
            hidden
            aria-label="Choose team list file"
            accept="image/jpeg,.jpg,.jpeg,image/png,.png,.txt,.csv,.tsv,text/plain,text/csv"
            onChange={(e) => {
              const file = e.currentTarget.files?.[0];
              e.currentTarget.value = "";
              if (file) void readSheet(file);
            }}
          />
          <div class="caption-row">
            <button type="button" class="secondary" disabled={reading} onClick={() => sheetChooser.current?.click()}>
              {reading ? "Reading…" : "Choose file"}
            </button>
            {fileName ? <span>{fileName}</span> : null}
            {teams.length > 0 ? (
              <button type="button" class="secondary" onClick={() => (setTeams([]), setFileName(""), setWarnings([]))}>
                Clear
              </button>
            ) : null}
          </div>
          <p class="caption-hint">JPEG/PNG teamsheets are read with OCR. TXT, CSV, and TSV lists can be imported as text.</p>
          {warnings.map((w, i) => (
            <p key={i} class="caption-warning">
              {w}
            </p>
          ))}
          {teams.map((team) => (
            <div key={team.id} class="team-block" role="group" aria-label={team.name || "Unnamed team"}>
              <TeamFields team={team} groups={groups} namePlaceholder="Team name" change={(t) => setTeams((ts) => ts.map((x) => (x.id === t.id ? t : x)))} />
              {team.members.map((m) => (
                <div key={m.id} class="caption-row team-member">
                  <input type="checkbox" aria-label={`Import ${m.name || "player"}`} checked={m.selected} onChange={(e) => setParsedMember(team.id, m.id, { selected: e.currentTarget.checked })} />
                  <input aria-label="Name" placeholder="Name" value={m.name} onInput={(e) => setParsedMember(team.id, m.id, { name: e.currentTarget.value })} />
                  <input aria-label="Number" placeholder="#" value={m.number} class="team-number" onInput={(e) => setParsedMember(team.id, m.id, { number: e.currentTarget.value })} />
                  {m.matchedPersonName ? <span class="caption-hint">Library: {m.matchedPersonName}</span> : null}
                </div>
              ))}
            </div>
          ))}
          <button type="button" class="primary" disabled={importing || selected === 0} onClick={() => void runImport()}>
            {importing ? "Importing…" : `Import ${selected} selected`}
          </button>
        </div>
      ) : (
        <div role="tabpanel" aria-label="Create team list">
          <TeamFields team={manual} groups={groups} namePlaceholder="e.g. ATP Mens" change={setManual} />
          <input ref={photoChooser} type="file" hidden aria-label="Choose player reference photo" accept={photoAccept} onChange={(e) => {
            const file = e.currentTarget.files?.[0];
            e.currentTarget.value = "";
            void addPhoto(file);
          }} />
          {manual.members.map((m) => (
            <div key={m.id} class="caption-row team-member">
              <input type="checkbox" aria-label={`Save ${m.name || "player"}`} checked={m.selected} onChange={(e) => setMember(m.id, { selected: e.currentTarget.checked })} />
              <input aria-label="Player name" placeholder="Player name" value={m.name} onInput={(e) => setMember(m.id, { name: e.currentTarget.value }, true)} />
              <input aria-label="Kit number" placeholder="#" value={m.number} class="team-number" onInput={(e) => setMember(m.id, { number: e.currentTarget.value }, true)} />
              <input aria-label="Nationality" placeholder="Nationality" value={m.nationality} onInput={(e) => setMember(m.id, { nationality: e.currentTarget.value })} />
              <button type="button" class="secondary" title="Add reference photo" aria-label="Add reference photo" disabled={photoFor !== null} onClick={() => pickPhoto(m)}>
                {photoFor === m.id ? "Adding…" : (m.referencePhotosAdded ?? 0) > 0 ? String(m.referencePhotosAdded) : "Photo"}
              </button>
              <button
                type="button"
                class="secondary"
                aria-label="Remove player"
                onClick={() => setManual((t) => ({ ...t, members: t.members.length > 1 ? t.members.filter((x) => x.id !== m.id) : [newMember()] }))}
              >
                ✕
              </button>
              {m.matchedPersonName ? <span class="caption-hint">Library: {m.matchedPersonName}</span> : null}
            </div>
          ))}
          <div class="caption-row">
            <button type="button" class="secondary" onClick={() => setManual((t) => ({ ...t, members: [...t.members, newMember()] }))}>
              Add player
            </button>
            <button type="button" class="primary" disabled={saving || named === 0} onClick={() => void saveManual()}>
              {saving ? "Saving…" : `Save ${named} player${named === 1 ? "" : "s"}`}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
