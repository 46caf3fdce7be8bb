// The shorthand table and name completions of the caption workspace's review fields: the kit
// codes of the loaded library and the service's codes (both limited to the active sub-groups),
// with the user's own code file put over them.
import type { Config } from "../configRules";
import { mergeNameLists } from "../nameCompletion";
import { filterByActiveGroups, groupKitCodes, mergeShorthandTables, toShorthandTable, typingListShorthandTable, type ShorthandEntry, type ShorthandTable } from "../shorthandCodes";
import type { TypingLists } from "../typingListFiles";

type Row = Record<string, unknown>;

export interface WorkspaceCodeSources {
  config: Config | null;
  groups: readonly Row[];
  people: readonly Row[];
  serviceCodes: readonly Row[];
  libraryNames: readonly string[];
  lists: TypingLists;
}

export function workspaceShorthandTable(s: WorkspaceCodeSources): ShorthandTable {
  const active = Array.isArray(s.config?.activeGroupIds) ? (s.config!.activeGroupIds as unknown[]) : [];
  const kit = toShorthandTable(filterByActiveGroups(groupKitCodes(s.groups, s.people), s.groups, active));
  const service = toShorthandTable(filterByActiveGroups(s.serviceCodes as Partial<ShorthandEntry>[], s.groups, active));
  const merged = mergeShorthandTables(kit, service);
  // The user's own code replaces the entry outright: nothing of a library entry's affixes stays.
  for (const [code, entry] of typingListShorthandTable(s.lists.codes)) merged.set(code, entry);
  return merged;
}

export const workspaceNames = (s: Pick<WorkspaceCodeSources, "lists" | "libraryNames">): string[] => mergeNameLists(s.lists.phrases, s.libraryNames);
