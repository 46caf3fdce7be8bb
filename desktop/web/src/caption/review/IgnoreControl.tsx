// "Ignore": a small panel that asks how long later scans should leave a person out.
import { useState } from "preact/hooks";
import { defaultIgnoreDuration, ignoreDurations, ignoreUntil } from "../ignoredPeople";

export interface IgnoreAnswer {
  personName: string;
  until: number | null;
  includeInReview: boolean;
}

export interface IgnoreControlProps {
  name: string;
  disabled?: boolean;
  onIgnore(answer: IgnoreAnswer): Promise<void>;
}

export function IgnoreControl({ name, disabled = false, onIgnore }: IgnoreControlProps) {
  const [open, setOpen] = useState(false);
  const [duration, setDuration] = useState<string>(defaultIgnoreDuration);
  const [includeInReview, setIncludeInReview] = useState(false);
  const [saving, setSaving] = useState(false);
  const trimmed = name.trim();

  const start = () => {
    setDuration(defaultIgnoreDuration);
    setIncludeInReview(false);
    setOpen(true);
  };
  const submit = async () => {
    setSaving(true);
    try {
      await onIgnore({ personName: trimmed, until: ignoreUntil(duration), includeInReview });
      setOpen(false);
    } catch {
      // The owner shows the failure; the panel stays open for another try.
    } finally {
      setSaving(false);
    }
  };

  if (!open)
    return (
      <button type="button" class="secondary" disabled={disabled} onClick={(e) => (e.stopPropagation(), start())}>
        Ignore
      </button>
    );
  return (
    <div class="ignore-panel" role="group" aria-label="Ignore person" onClick={(e) => e.stopPropagation()} onMouseDown={(e) => e.stopPropagation()}>
      <h4>Ignore {trimmed || "this person"}</h4>
      <p class="caption-hint">{trimmed ? "Future scans skip their name until this ends." : "Future scans skip this face until this ends."}</p>
      <div class="caption-choice">
        {ignoreDurations.map((d) => (
          <button key={d.id} type="button" class={`chip${d.id === duration ? " selected" : ""}`} aria-pressed={d.id === duration} onClick={() => setDuration(d.id)}>
            {d.label}
          </button>
        ))}
      </div>
      <label class="caption-row">
        <input type="checkbox" checked={includeInReview} onChange={(e) => setIncludeInReview(e.currentTarget.checked)} />
        Still show in pending review
      </label>
      <div class="caption-row">
        <button type="button" class="secondary" disabled={saving} onClick={() => setOpen(false)}>
          Cancel
        </button>
        <button type="button" class="primary" disabled={saving || disabled} onClick={() => void submit()}>
          {saving ? "Saving…" : "Ignore"}
        </button>
      </div>
    </div>
  );
}
