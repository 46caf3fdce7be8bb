// The bar above the sheet: mark filters, sort, tag filter, thumbnail size, Kill and the stage.
import { useEffect, useRef, useState } from "preact/hooks";
import { tetherColours, type MarkColour } from "../tether/marks";
import type { SheetFilters, SheetSort, TagFilter } from "./sheetOrder";

export interface ViewBarProps {
  filters: SheetFilters;
  onFilters: (filters: SheetFilters) => void;
  sort: SheetSort;
  onSort: (sort: SheetSort) => void;
  thumbSize: number;
  onThumbSize: (size: number, save: boolean) => void;
  selectedCount: number;
  focusKilled: boolean;
  onKill: () => void;
  stage: boolean;
  onStage: (on: boolean) => void;
}

const toggled = <T,>(list: readonly T[], value: T): T[] => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);
export const thumbSaveDelayMs = 180;

export function ViewBar(props: ViewBarProps) {
  const { filters, onFilters } = props;
  const [size, setSize] = useState(props.thumbSize);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => setSize(props.thumbSize), [props.thumbSize]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const colours: { id: MarkColour | ""; label: string }[] = [{ id: "", label: "None" }, ...tetherColours];
  return (
    <div class="viewer-bar">
      <div role="group" aria-label="Show photos by star rating">
        {[1, 2, 3, 4, 5].map((n) => {
          const on = filters.stars.includes(n);
          const word = n === 1 ? "star" : "stars";
          return (
            <button type="button" key={n} aria-pressed={on} aria-label={on ? `Hide ${n} ${word}` : `Show ${n} ${word}`} onClick={() => onFilters({ ...filters, stars: toggled(filters.stars, n) })}>
              {n}★
            </button>
          );
        })}
      </div>
      <div role="group" aria-label="Show photos by color">
        {colours.map((c) => {
          const on = filters.colours.includes(c.id);
          return (
            <button type="button" key={c.id || "none"} data-colour={c.id || "none"} aria-pressed={on} aria-label={on ? `Hide ${c.label}` : `Show ${c.label}`} onClick={() => onFilters({ ...filters, colours: toggled(filters.colours, c.id) })}>
              <span aria-hidden="true" class="viewer-colour-dot" />
            </button>
          );
        })}
      </div>
      <label>
        Sort{" "}
        <select aria-label="Sort photos" value={props.sort} onChange={(e) => props.onSort((e.currentTarget as HTMLSelectElement).value as SheetSort)}>
          <option value="newest">Newest first</option>
          <option value="oldest">Oldest first</option>
          <option value="az">A to Z</option>
          <option value="za">Z to A</option>
        </select>
      </label>
      <label>
        Tagged{" "}
        <select aria-label="Filter by tag" value={filters.tag} onChange={(e) => onFilters({ ...filters, tag: (e.currentTarget as HTMLSelectElement).value as TagFilter })}>
          <option value="any">Any</option>
          <option value="only">Only tagged</option>
          <option value="hide">Hide tagged</option>
        </select>
      </label>
      <label>
        Thumbnail size{" "}
        <input
          type="range"
          min={96}
          max={280}
          step={8}
          value={size}
          onInput={(e) => {
            const next = Number((e.currentTarget as HTMLInputElement).value);
            setSize(next);
            props.onThumbSize(next, false);
            if (timer.current) clearTimeout(timer.current);
            timer.current = setTimeout(() => props.onThumbSize(next, true), thumbSaveDelayMs);
          }}
        />
      </label>
      {props.selectedCount > 1 ? <span>Mark all as</span> : null}
      <button type="button" disabled={props.selectedCount === 0} onClick={props.onKill}>
        {props.focusKilled ? "Unkill" : "Kill"}
      </button>
      <label>
        <input type="checkbox" checked={props.stage} onChange={(e) => props.onStage((e.currentTarget as HTMLInputElement).checked)} /> Full screen on a second display
      </label>
    </div>
  );
}
