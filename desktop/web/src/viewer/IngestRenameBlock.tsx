// "Rename on ingest" of the tether set-up screen: whether each arriving photo is renamed, and the
// pattern, with its problem or the hint, and a list of the variables an ingest pattern may use.
import { useRef } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import { validateIngestPattern } from "../storage/renameTemplate";
import { ingestKeys, renameVariables } from "../storage/renameVariables";

export const ingestHint = "Use {seqn} so each photo gets its own name. Sequence padding is 4 digits.";

export interface IngestRenameBlockProps {
  settings: Pick<AppSettings, "tetherIngestRename" | "tetherIngestPattern">;
  saveSettings: (patch: Partial<AppSettings>) => unknown;
}

/** The pattern with "{key}" put at the selection, replacing what was selected. */
export function insertVariable(pattern: string, key: string, start: number, end: number): { pattern: string; caret: number } {
  const token = `{${key}}`;
  const from = Math.max(0, Math.min(start, pattern.length));
  const to = Math.max(from, Math.min(end, pattern.length));
  return { pattern: pattern.slice(0, from) + token + pattern.slice(to), caret: from + token.length };
}

export function IngestRenameBlock({ settings, saveSettings }: IngestRenameBlockProps) {
  const field = useRef<HTMLInputElement>(null);
  const problem = settings.tetherIngestRename ? validateIngestPattern(settings.tetherIngestPattern) : null;
  const variables = renameVariables.filter((v) => ingestKeys.has(v.key));
  return (
    <section class="ingest-rename" aria-label="Rename on ingest">
      <h3>Rename on ingest</h3>
      <label>
        <input type="checkbox" checked={settings.tetherIngestRename} onChange={(e) => void saveSettings({ tetherIngestRename: (e.currentTarget as HTMLInputElement).checked })} /> Rename each photo as it arrives
      </label>
      <label>
        Filename pattern{" "}
        <input ref={field} type="text" value={settings.tetherIngestPattern} onInput={(e) => void saveSettings({ tetherIngestPattern: (e.currentTarget as HTMLInputElement).value })} />
      </label>
      <p class={problem ? "viewer-error" : "viewer-message"}>{problem ?? ingestHint}</p>
      <select
        aria-label="Add ingest rename variable"
        value=""
        onChange={(e) => {
          const key = (e.currentTarget as HTMLSelectElement).value;
          if (!key) return;
          const input = field.current;
          const current = settings.tetherIngestPattern;
          const next = insertVariable(current, key, input?.selectionStart ?? current.length, input?.selectionEnd ?? current.length);
          void saveSettings({ tetherIngestPattern: next.pattern });
          requestAnimationFrame(() => input?.setSelectionRange(next.caret, next.caret));
        }}
      >
        <option value="">Select a variable…</option>
        {variables.map((v) => (
          <option key={v.key} value={v.key}>{`${v.key} · ${v.label}`}</option>
        ))}
      </select>
    </section>
  );
}
