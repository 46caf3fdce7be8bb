// The detection filters used when pending photos are rescanned, saved for later uploads too,
// and the button that rescans them all (placed in the pending card's header).
import { createPortal } from "preact/compat";
import { useEffect, useState } from "preact/hooks";
import type { Session } from "../../app/session";
import { rescanPendingWithSettings, saveCaptionConfig, type CaptionConfigReply } from "../captionClient";
import { scanSettingsFingerprint } from "../configFingerprints";
import { filterAdjustedText, filtersDifferFromDefaults, maxFacesCostText, maxFacesCostWarning, type Config, type PlanAccess } from "../configRules";
import { FilledSlider } from "../FilledSlider";
import { SharpnessField } from "../SharpnessField";
import { faceFiltersApply } from "../setupSections";
import { StatusLines } from "../StatusLines";
import { rescannedText, rescanPendingLabel } from "./rescanSettingsText";
import { failureText } from "../../app/failureText";

export interface RescanSettingsCardProps {
  session: Session;
  config: Config;
  planAccess: PlanAccess;
  pendingCount: number;
  buttonHost?: HTMLElement | null;
  onSaved(reply: CaptionConfigReply): void;
  onRescanned(): void;
}

const numberOf = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function RescanSettingsCard(props: RescanSettingsCardProps) {
  const [draft, setDraft] = useState<Config>(props.config);
  const [dirty, setDirty] = useState(false);
  const [saved, setSaved] = useState(() => scanSettingsFingerprint(props.config));
  const [running, setRunning] = useState<"save" | "rescan" | null>(null);
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");

  useEffect(() => {
    if (dirty) return;
    setDraft(props.config);
    setSaved(scanSettingsFingerprint(props.config));
  }, [props.config]);

  const changed = scanSettingsFingerprint(draft) !== saved;
  const edit = (patch: Config) => {
    setDraft((current) => ({ ...current, ...patch }));
    setDirty(true);
    setInfo("");
  };

  async function save(): Promise<boolean> {
    try {
      const reply = await saveCaptionConfig(props.session, draft);
      setDraft(reply.config);
      setDirty(false);
      setSaved(scanSettingsFingerprint(reply.config));
      props.onSaved(reply);
      return true;
    } catch (e) {
      setError(failureText(e, "Could not save rescan settings"));
      return false;
    }
  }

  async function saveOnly() {
    setRunning("save");
    setError("");
    if (await save()) setInfo("Rescan settings saved.");
    setRunning(null);
  }

  async function rescan() {
    setRunning("rescan");
    setError("");
    setInfo("");
    try {
      if (changed && !(await save())) return;
      const reply = await rescanPendingWithSettings(props.session);
      props.onRescanned();
      setInfo(rescannedText(reply.rescanned, reply.failed));
    } catch (e) {
      setError(failureText(e, "Rescan failed"));
    } finally {
      setRunning(null);
    }
  }

  const busy = running !== null;
  const filters = faceFiltersApply(draft, props.planAccess?.textNumberRecognition === true);
  const size = numberOf(draft.minFaceSizePercent);
  const max = numberOf(draft.maxFacesPerImage);
  const maxLabel = `Maximum faces per image (${max === 0 ? "unlimited" : max})`;
  const rescanButton = (
    <button type="button" class="secondary" disabled={props.pendingCount === 0 || busy} onClick={() => void rescan()}>
      {running === "rescan" ? "Rescanning…" : rescanPendingLabel(props.pendingCount)}
    </button>
  );
  return (
    <section class="caption-card" aria-label="Rescan settings">
      <h3>Rescan settings</h3>
      <p class="caption-hint">These filters apply when you rescan pending photos. A change here is saved for later uploads too.</p>
      {filters ? (
        <>
          <div class="caption-field">
            <span class="caption-field-label">Minimum face size ({size}% of image)</span>
            <FilledSlider min={0} max={15} step={0.5} value={size} onChange={(v) => edit({ minFaceSizePercent: v })} disabled={busy} label={`Minimum face size (${size}% of image)`} />
            <p class="caption-hint">Ignore faces smaller than this. 0 disables the filter.</p>
          </div>
          <SharpnessField value={draft.minFaceSharpness} onChange={(v) => edit({ minFaceSharpness: v })} disabled={busy}>
            {filtersDifferFromDefaults(draft) ? <p class="caption-hint">{filterAdjustedText}</p> : null}
          </SharpnessField>
        </>
      ) : null}
      <div class="caption-field">
        <span class="caption-field-label">{maxLabel}</span>
        <FilledSlider min={0} max={20} value={max} onChange={(v) => edit({ maxFacesPerImage: v })} disabled={busy} label={maxLabel} />
        <p class="caption-hint">{filters ? "Keep the best faces only. 0 keeps all detected faces." : "Caps how many kit numbers are kept. 0 keeps all."}</p>
        {maxFacesCostWarning(max) ? <p class="caption-warning">{maxFacesCostText}</p> : null}
      </div>
      <StatusLines error={error} info={info} />
      <button type="button" class="primary" disabled={!changed || busy} onClick={() => void saveOnly()}>
        {running === "save" ? "Saving…" : "Save settings"}
      </button>
      {props.buttonHost ? createPortal(rescanButton, props.buttonHost) : null}
    </section>
  );
}
