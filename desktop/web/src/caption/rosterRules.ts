// Team lists for the face library: squads read from a team sheet or typed by hand, their target
// groups, the players' name affixes and the import bodies sent to the caption service.
export type GroupMode = "add" | "amend" | "replace";

export const groupModes: { value: GroupMode; label: string }[] = [
  { value: "add", label: "Add people (keep existing members)" },
  { value: "amend", label: "Update matching people" },
  { value: "replace", label: "Replace the group roster" },
];

export const CREATE_GROUP = "__create__";

export interface RosterMember {
  id: string;
  name: string;
  number: string;
  role: string;
  selected: boolean;
  namePrefix: string;
  nameSuffix: string;
  nationality: string;
  matchedPersonName?: string | null;
  referencePhotosAdded?: number;
}

export interface RosterTeam {
  id: string;
  name: string;
  createGroupName: string;
  members: RosterMember[];
  defaultNamePrefix: string;
  defaultNameSuffix: string;
  targetGroupId: string | null;
}

interface Named {
  id?: unknown;
  name?: unknown;
}

function newId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ?? `roster-${Date.now()}-${Math.random().toString(36).slice(2, 9).padEnd(7, "0")}`;
}

export const newMember = (): RosterMember => ({ id: newId(), name: "", number: "", role: "player", selected: true, namePrefix: "", nameSuffix: "", nationality: "" });

export function newManualTeam(name = ""): RosterTeam {
  const trimmed = name.trim();
  return { id: newId(), name: trimmed, createGroupName: trimmed, members: [newMember()], defaultNamePrefix: "", defaultNameSuffix: "", targetGroupId: null };
}

export const isPlaceholderTeamName = (name: string): boolean => /^(|team \d+|enter team name)$/i.test(name.trim());

export function groupNamed(groups: Named[], name: string): string | null {
  const wanted = name.trim().toLowerCase();
  const found = wanted ? groups.find((g) => String(g.name ?? "").trim().toLowerCase() === wanted) : undefined;
  return found ? String(found.id) : null;
}

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));

/** A team of the service's parse answer as the card keeps it. */
export function parsedTeam(raw: Record<string, unknown>, groups: Named[]): RosterTeam {
  const name = isPlaceholderTeamName(text(raw.name)) ? "" : text(raw.name);
  const own = text(raw.targetGroupId);
  const members = (Array.isArray(raw.members) ? raw.members : []).map((m: Record<string, unknown>) => ({
    ...newMember(),
    ...(m.id ? { id: text(m.id) } : {}),
    name: text(m.name),
    number: text(m.number),
    role: text(m.role) || "player",
    selected: m.selected !== false,
    namePrefix: text(m.namePrefix),
    nameSuffix: text(m.nameSuffix),
    nationality: text(m.nationality),
    matchedPersonName: typeof m.matchedPersonName === "string" ? m.matchedPersonName : null,
  }));
  return {
    id: text(raw.id) || newId(),
    name,
    createGroupName: name,
    members,
    defaultNamePrefix: text(raw.defaultNamePrefix),
    defaultNameSuffix: text(raw.defaultNameSuffix),
    targetGroupId: own || groupNamed(groups, name),
  };
}

/** The team's default affix when set, else the player's own. */
export function playerAffixes(team: RosterTeam, member: RosterMember): { namePrefix: string; nameSuffix: string } {
  return {
    namePrefix: team.defaultNamePrefix.trim() || member.namePrefix.trim(),
    nameSuffix: team.defaultNameSuffix.trim() || member.nameSuffix.trim(),
  };
}

const memberBody = (m: RosterMember, affixes: { namePrefix: string; nameSuffix: string }) => ({
  name: m.name,
  number: m.number,
  role: m.role,
  selected: m.selected,
  matchedPersonName: m.matchedPersonName ?? null,
  nationality: m.nationality,
  ...affixes,
});

const teamBody = (team: RosterTeam, members: ReturnType<typeof memberBody>[]) => ({
  name: team.name,
  groupId: team.targetGroupId,
  createGroupName: team.createGroupName || team.name,
  defaultNamePrefix: team.defaultNamePrefix,
  defaultNameSuffix: team.defaultNameSuffix,
  members,
});

/** The import of parsed teams: every member as read, selected or not. */
export function importBody(mode: GroupMode, teams: RosterTeam[]) {
  return { groupMode: mode, teams: teams.map((t) => teamBody(t, t.members.map((m) => memberBody(m, { namePrefix: m.namePrefix, nameSuffix: m.nameSuffix })))) };
}

/** The save of a squad typed by hand: one team, each player with its worked-out affixes. */
export function manualBody(mode: GroupMode, team: RosterTeam) {
  const named = { ...team, name: team.name.trim(), createGroupName: team.name.trim() };
  return { groupMode: mode, teams: [teamBody(named, team.members.map((m) => memberBody(m, playerAffixes(team, m))))] };
}

export const selectedCount = (teams: RosterTeam[]): number => teams.reduce((n, t) => n + t.members.filter((m) => m.selected).length, 0);
export const namedSelectedCount = (team: RosterTeam): number => team.members.filter((m) => m.selected && m.name.trim()).length;

export function importedText(reply: Record<string, unknown>, selected: number): string {
  const n = typeof reply.addedMemberships === "number" ? reply.addedMemberships : selected;
  const k = typeof reply.createdGroups === "number" ? reply.createdGroups : 0;
  return `Imported ${n} roster entries${k > 0 ? ` (${k} new group${k === 1 ? "" : "s"})` : ""}.`;
}

export function savedText(reply: Record<string, unknown>, local: number, team: string): string {
  const n = typeof reply.addedMemberships === "number" ? reply.addedMemberships : local;
  return `Saved ${n} player${local === 1 ? "" : "s"} to ${team}.`;
}

/** The library person whose name is the member's, or null. */
export function matchedPerson(name: string, people: { personName?: unknown }[]): string | null {
  const wanted = name.trim().toLowerCase();
  if (!wanted) return null;
  const found = people.find((p) => String(p.personName ?? "").trim().toLowerCase() === wanted);
  return found ? String(found.personName) : null;
}

export type TeamListKind = "image" | "text" | null;
export function teamListKind(fileName: string): TeamListKind {
  if (/\.(jpe?g|png)$/i.test(fileName)) return "image";
  if (/\.(txt|csv|tsv)$/i.test(fileName)) return "text";
  return null;
}
