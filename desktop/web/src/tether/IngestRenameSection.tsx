// "Rename on ingest": the switch and pattern that rename each photo as it arrives from the
// camera, with a picker of the variables known at that moment.
import { useId, useRef } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import { validateIngestPattern } from "../storage/renameTemplate";
import { captionKeys, renameVariables } from "../storage/renameVariables";

export type IngestRenameSettings = Pick<AppSettings, "tetherIngestRename" | "tetherIngestPattern">;

export interface IngestRenameSectionProps {
  settings: IngestRenameSettings;
  onSave(patch: Partial<IngestRenameSettings>): void;
}

export const ingestVariables = renameVariables.filter((variable) => !captionKeys.has(variable.key));

export const ingestHint = "Use {seqn} so each photo gets its own name. Sequence padding is 4 digits.";

/** The pattern with `{key}` in place of the selected text. */
export function insertVariable(pattern: string, key: string, start: number, end: number): { pattern: string; caret: number } {
  const from = Math.max(0, Math.min(start, pattern.length));
  const to = Math.max(from, Math.min(end, pattern.length));
  const inserted = `{${key}}`;
  return { pattern: pattern.slice(0, from) + inserted + pattern.slice(to), caret: from + inserted.length };
}

export function IngestRenameSection({ settings, onSave }: IngestRenameSectionProps) {
  const id = useId();
  const input = useRef<HTMLInputElement>(null);
  const problem = settings.tetherIngestRename ? validateIngestPattern(settings.tetherIngestPattern) : null;
  const add = (key: string) => {
    const field = input.current;
    const pattern = settings.tetherIngestPattern;
    const at = field?.selectionStart ?? pattern.length;
    const next = insertVariable(pattern, key, at, field?.selectionEnd ?? at);
    onSave({ tetherIngestPattern: next.pattern });
    requestAnimationFrame(() => field?.setSelectionRange(next.caret, next.caret));
  };
  return (
    <section class="tether-rename" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`}>Rename on ingest</h3>
      <label class="check">
        <input type="checkbox" checked={settings.tetherIngestRename} onChange={(e) => onSave({ tetherIngestRename: e.currentTarget.checked })} />
        Rename each photo as it arrives
      </label>
      <label class="field" for={`${id}-pattern`}>Filename pattern</label>
      <input
        id={`${id}-pattern`}
        ref={input}
        type="text"
        value={settings.tetherIngestPattern}
        aria-describedby={`${id}-note`}
        onInput={(e) => onSave({ tetherIngestPattern: e.currentTarget.value })}
      />
      <span class="field" aria-hidden="true">Add variable</span>
      <select
        aria-label="Add ingest rename variable"
        value=""
        onChange={(e) => {
          const key = e.currentTarget.value;
          e.currentTarget.value = "";
          if (key) add(key);
        }}
      >
        <option value="">Select a variable…</option>
        {ingestVariables.map((variable) => (
          <option key={variable.key} value={variable.key}>{`{${variable.key}} · ${variable.label}`}</option>
        ))}
      </select>
      <p id={`${id}-note`} class={problem ? "form-error" : "muted"} role={problem ? "alert" : undefined}>
        {problem ?? ingestHint}
      </p>
    </section>
  );
}
