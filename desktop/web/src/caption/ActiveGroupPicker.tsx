// Picks the face-library groups that face matching is limited to: a searchable list of the
// groups not yet active, and a badge per active group.
import { useEffect, useRef, useState } from "preact/hooks";
import { groupChoices, searchGroupChoices, type GroupChoice } from "./groupChoices";
import { UNGROUPED_ID } from "./peopleRules";

export interface ActiveGroupPickerProps {
  groups: readonly { id?: unknown; name?: unknown; personCount?: unknown }[];
  activeIds: readonly string[];
  onChange(ids: string[]): void;
  disabled?: boolean;
  canManage?: boolean;
  onEdit?(id: string): void;
}

const countText = (choice: GroupChoice): string => (typeof choice.personCount === "number" ? ` (${choice.personCount})` : "");

export function ActiveGroupPicker({ groups, activeIds, onChange, disabled = false, canManage = false, onEdit }: ActiveGroupPickerProps) {
  const [search, setSearch] = useState("");
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const choices = groupChoices(groups);
  const active = new Set(activeIds);
  const available = choices.filter((c) => !active.has(c.id));
  const matches = searchGroupChoices(available, search);
  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => root.current && !root.current.contains(event.target as Node) && setOpen(false);
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);
  const add = (id: string) => {
    if (!active.has(id)) onChange([...activeIds, id]);
    setSearch("");
    setOpen(true);
  };
  const noGroups = groups.length === 0;
  const placeholder = noGroups ? "No custom groups yet" : available.length === 0 ? "All groups are already active" : "Type to search groups…";
  const emptyLine = noGroups
    ? "No custom groups yet — create one in Face library."
    : available.length === 0
      ? "All groups are already active."
      : search.trim()
        ? "No groups match"
        : "Start typing to find a group";
  const byId = new Map(choices.map((c) => [c.id, c]));
  return (
    <div ref={root} class="group-picker">
      <label class="caption-field-label" for="active-group-search">
        Add active group
      </label>
      <div class="caption-row">
        <input
          id="active-group-search"
          type="search"
          placeholder={placeholder}
          value={search}
          disabled={disabled}
          autocomplete="off"
          onFocus={() => setOpen(true)}
          onInput={(e) => {
            setSearch((e.currentTarget as HTMLInputElement).value);
            setOpen(true);
          }}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              setOpen(false);
              setSearch("");
            } else if (e.key === "Enter" && matches[0]) {
              e.preventDefault();
              add(matches[0].id);
            }
          }}
        />
        <button type="button" class="secondary" aria-label={open ? "Close group list" : "Open group list"} aria-expanded={open} disabled={disabled} onClick={() => setOpen(!open)}>
          {open ? "▴" : "▾"}
        </button>
      </div>
      {open ? (
        <ul class="group-picker-list" aria-label="Groups">
          {matches.length === 0 ? (
            <li class="caption-hint">{emptyLine}</li>
          ) : (
            matches.map((choice) => (
              <li key={choice.id}>
                <button type="button" class="group-choice" disabled={disabled} onClick={() => add(choice.id)}>
                  <span>{choice.name}</span>
                  {typeof choice.personCount === "number" ? <span class="caption-hint"> {choice.personCount}</span> : null}
                </button>
              </li>
            ))
          )}
        </ul>
      ) : null}
      {activeIds.length === 0 ? (
        <p class="caption-hint">Empty selection matches the whole face library.</p>
      ) : (
        <ul class="group-badges">
          {activeIds.map((id) => {
            const choice = byId.get(id) ?? { id, name: id };
            return (
              <li key={id} class="group-badge">
                <span>
                  {choice.name}
                  {countText(choice)}
                </span>
                {canManage && onEdit && id !== UNGROUPED_ID ? (
                  <button type="button" class="icon" title={`Edit ${choice.name}`} aria-label={`Edit ${choice.name}`} disabled={disabled} onClick={() => onEdit(id)}>
                    ✎
                  </button>
                ) : null}
                <button type="button" class="icon" aria-label={`Remove ${choice.name}`} disabled={disabled} onClick={() => onChange(activeIds.filter((a) => a !== id))}>
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
