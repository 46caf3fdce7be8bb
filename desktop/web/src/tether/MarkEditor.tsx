// The mark editor row of the tether preview window and the viewer: five stars, the colour
// labels with "None", and Kill/Unkill. Every choice hands the whole new mark to the caller.
import { tetherColours, type TetherMark } from "./marks";

export interface MarkEditorProps {
  mark: TetherMark;
  onChange: (mark: TetherMark) => void;
  disabled?: boolean;
  showColours?: boolean;
}

const starLabel = (n: number) => (n === 1 ? "1 star" : `${n} stars`);

export function MarkEditor({ mark, onChange, disabled = false, showColours = true }: MarkEditorProps) {
  const colours = [{ key: 0, id: "" as const, label: "None" }, ...tetherColours];
  return (
    <div class="mark-editor">
      <div role="group" aria-label="Star rating" class="mark-stars">
        {[1, 2, 3, 4, 5].map((n) => (
          <button
            type="button"
            key={n}
            aria-label={starLabel(n)}
            aria-pressed={mark.stars >= n}
            disabled={disabled}
            onClick={() => onChange({ ...mark, stars: mark.stars === n ? 0 : n })}
          >
            {mark.stars >= n ? "★" : "☆"}
          </button>
        ))}
      </div>
      {showColours && (
        <div role="group" aria-label="Color marker" class="mark-colours">
          {colours.map((c) => (
            <button
              type="button"
              key={c.key}
              aria-label={`${c.key} ${c.label}`}
              aria-pressed={mark.color === c.id}
              data-colour={c.id || "none"}
              disabled={disabled}
              onClick={() => onChange({ ...mark, color: mark.color === c.id ? "" : c.id })}
            >
              {c.key}
            </button>
          ))}
        </div>
      )}
      <button type="button" class="mark-kill" disabled={disabled} onClick={() => onChange({ ...mark, killed: !mark.killed })}>
        {mark.killed ? "Unkill" : "Kill"}
      </button>
    </div>
  );
}
