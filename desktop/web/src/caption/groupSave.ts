// What "Save group" sends for a face-library group: trimmed rows, affixes equal to the group's
// own left empty, the name only when renamed, the code only with text and number recognition.
export type Member = Record<string, unknown>;

/** Letters and digits only, at most 8, lower case: "A-1 b" becomes "a1b". */
export const cleanShorthandCode = (text: string): string => text.replace(/[^\p{L}\p{N}]/gu, "").slice(0, 8).toLowerCase();

export const cleanKitNumber = (text: string): string => text.replace(/\D/g, "").slice(0, 3);

export interface GroupDraft {
  name: string;
  loadedName: string;
  code: string;
  prefix: string;
  suffix: string;
  members: Member[];
}

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value)).trim();

export function groupSaveBody(draft: GroupDraft, textNumberAllowed: boolean): { body: Member } | { error: string } {
  const name = draft.name.trim();
  if (!name) return { error: "Group name is required" };
  const prefix = draft.prefix.trim();
  const suffix = draft.suffix.trim();
  const members = draft.members
    .map((row) => {
      const own = (value: unknown, group: string) => (text(value) === group ? "" : text(value));
      return {
        ...row,
        personName: text(row.personName),
        namePrefix: own(row.namePrefix, prefix),
        nameSuffix: own(row.nameSuffix, suffix),
        recognitionNumber: cleanKitNumber(text(row.recognitionNumber)),
        nationality: text(row.nationality),
      };
    })
    .filter((row) => row.personName);
  if (members.length === 0) return { error: "Add at least one member with a name" };
  const body: Member = {};
  if (name !== draft.loadedName.trim()) body.groupName = name;
  if (textNumberAllowed) body.replacementCode = draft.code.trim().toLowerCase();
  body.defaultNamePrefix = prefix;
  body.defaultNameSuffix = suffix;
  body.members = members;
  return { body };
}
