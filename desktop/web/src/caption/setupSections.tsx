// The scan settings of the setup panel: scanning tools, detection filters and libraries. Each
// section edits the working copy through `edit`, which runs the cost confirmations first.
import type { ComponentChildren } from "preact";
import { Switch } from "../shares/Switch";
import { autoConfirmLabel, autoConfirmMode, celebritySafeThreshold, encodeAutoConfirm, sliderPercent } from "./autoConfirm";
import { DEFAULT_FILTERS } from "./configFingerprints";
import {
  filterAdjustedText,
  filtersDifferFromDefaults,
  kitRecognitionModeOf,
  kitRecognitionPatch,
  maxFacesCostText,
  maxFacesCostWarning,
  textNumberToolPatch,
  type Config,
} from "./configRules";
import { FilledSelect } from "./FilledSelect";
import { FilledSlider } from "./FilledSlider";
import { activeIgnoredPeople, ignoredPersonLabel, ignoreTimeLeft, removeIgnoredPerson } from "./ignoredPeople";
import { SharpnessField } from "./SharpnessField";

export interface SectionProps {
  config: Config;
  edit(patch: Config): void;
  disabled: boolean;
  textNumberAllowed: boolean;
}

export const CELEBRITY_FLOOR = 95;

function Toggle({ label, checked, onChange, disabled, id }: { label: string; checked: boolean; onChange(on: boolean): void; disabled: boolean; id: string }) {
  return (
    <div class="caption-toggle">
      <label for={id}>{label}</label>
      <Switch id={id} label={label} checked={checked} onChange={onChange} disabled={disabled} />
    </div>
  );
}

const Card = ({ title, children }: { title: string; children: ComponentChildren }) => (
  <section class="caption-card" aria-label={title}>
    <h3>{title}</h3>
    {children}
  </section>
);

export const faceFiltersApply = (config: Config, textNumberAllowed: boolean): boolean =>
  !(config.useFacialRecognition === false && textNumberAllowed && config.useTextNumberRecognition !== false);

const celebrityOn = (patch: Config, config: Config): Config => (patch.useCelebrityLibrary === true ? { ...patch, autoConfirmThreshold: celebritySafeThreshold(config.autoConfirmThreshold) } : patch);

export function ScanningTools({ config, edit, disabled, textNumberAllowed }: SectionProps) {
  const facial = config.useFacialRecognition !== false;
  const noLibrary = facial && config.useCustomLibrary !== true && config.useCelebrityLibrary !== true;
  const textNumber = config.useTextNumberRecognition !== false;
  const kit = kitRecognitionModeOf(config);
  return (
    <Card title="Scanning tools">
      <Toggle id="tool-facial" label="Facial recognition" checked={facial} onChange={(on) => edit({ useFacialRecognition: on })} disabled={disabled} />
      {noLibrary ? (
        <div class="caption-warning" role="note">
          <p>No images will be identified. Facial recognition is on, and no libraries are active.</p>
          <Toggle id="warn-own" label="Activate your face library" checked={false} onChange={(on) => on && edit({ useCustomLibrary: true })} disabled={disabled} />
          <Toggle id="warn-celebrity" label="Activate celebrity library" checked={false} onChange={(on) => on && edit(celebrityOn({ useCelebrityLibrary: true }, config))} disabled={disabled} />
        </div>
      ) : null}
      {textNumberAllowed ? (
        <>
          <Toggle id="tool-text" label="Text/number recognition" checked={textNumber} onChange={(on) => edit(textNumberToolPatch(on))} disabled={disabled} />
          {textNumber ? (
            <div class="caption-choice" role="radiogroup" aria-label="Kit recognition mode">
              {(
                [
                  ["off", "None"],
                  ["team_sports", "Team sports"],
                  ["athletics", "Athletics"],
                  ["race_day", "Race day"],
                ] as const
              ).map(([value, label]) => (
                <label key={value} class="caption-radio">
                  <input type="radio" name="kit-mode" value={value} checked={kit === value} disabled={disabled} onChange={() => edit(kitRecognitionPatch(value))} />
                  {label}
                </label>
              ))}
            </div>
          ) : null}
        </>
      ) : null}
    </Card>
  );
}

const modeOptions = (celebrity: boolean) => [
  ...(celebrity ? [] : [{ value: "always", label: "Always auto-confirm" }]),
  { value: "threshold", label: "Confidence threshold" },
  { value: "threshold_ignore_unidentified", label: "Auto-Confirm All, Only Name People Over Threshold" },
  { value: "never", label: "Manual review only" },
];

export function DetectionFilters({ config, edit, disabled, textNumberAllowed }: SectionProps) {
  const celebrity = config.useCelebrityLibrary === true;
  const shown = celebrity ? celebritySafeThreshold(config.autoConfirmThreshold) : config.autoConfirmThreshold;
  const mode = autoConfirmMode(shown);
  const floor = celebrity ? CELEBRITY_FLOOR : 50;
  const percent = Math.max(floor, sliderPercent(shown));
  const encode = (m: string, p: number) => (celebrity ? celebritySafeThreshold(encodeAutoConfirm(m, p)) : encodeAutoConfirm(m, p));
  const filters = faceFiltersApply(config, textNumberAllowed);
  const size = typeof config.minFaceSizePercent === "number" ? config.minFaceSizePercent : 0;
  const max = typeof config.maxFacesPerImage === "number" ? config.maxFacesPerImage : 0;
  const ignored = activeIgnoredPeople(config.ignoredPeople);
  return (
    <Card title="Detection filters">
      <button type="button" class="secondary" disabled={disabled} onClick={() => edit({ ...DEFAULT_FILTERS })}>
        Reset to defaults
      </button>
      <div class="caption-field">
        <span class="caption-field-label" id="auto-confirm-label">
          Auto-confirm
        </span>
        <FilledSelect id="auto-confirm" label="Auto-confirm" value={mode} options={modeOptions(celebrity)} onChange={(m) => edit({ autoConfirmThreshold: encode(m, percent) })} disabled={disabled} />
        {celebrity ? (
          <p class="caption-hint">Always auto-confirm is not available while the celebrity library is on. Use manual review, or a threshold of {CELEBRITY_FLOOR}% or higher.</p>
        ) : null}
      </div>
      {mode === "threshold" || mode === "threshold_ignore_unidentified" ? (
        <div class="caption-field">
          <span class="caption-field-label">Threshold ({autoConfirmLabel(shown)})</span>
          <FilledSlider min={floor} max={99} value={percent} onChange={(p) => edit({ autoConfirmThreshold: encode(mode, p) })} disabled={disabled} label="Auto-confirm threshold" />
          {mode === "threshold_ignore_unidentified" ? (
            <p class="caption-hint">
              Names at or above {percent}% are applied and the image is confirmed. Other faces stay unnamed, so guest mode reads “Person A and guest”. If nobody clears the threshold, guest mode captions the group as guests.
            </p>
          ) : null}
        </div>
      ) : null}
      {filters ? (
        <>
          <div class="caption-field">
            <span class="caption-field-label">Minimum face size ({size}% of image)</span>
            <FilledSlider min={0} max={15} step={0.5} value={size} onChange={(v) => edit({ minFaceSizePercent: v })} disabled={disabled} label={`Minimum face size (${size}% of image)`} />
            <p class="caption-hint">Ignore faces smaller than this. 0 disables the filter.</p>
          </div>
          <SharpnessField value={config.minFaceSharpness} onChange={(v) => edit({ minFaceSharpness: v })} disabled={disabled}>
            {filtersDifferFromDefaults(config) ? <p class="caption-hint">{filterAdjustedText}</p> : null}
          </SharpnessField>
        </>
      ) : null}
      <div class="caption-field">
        <span class="caption-field-label">Maximum faces per image ({max === 0 ? "unlimited" : max})</span>
        <FilledSlider min={0} max={20} value={max} onChange={(v) => edit({ maxFacesPerImage: v })} disabled={disabled} label={`Maximum faces per image (${max === 0 ? "unlimited" : max})`} />
        <p class="caption-hint">{filters ? "Keep the best faces only. 0 keeps all detected faces." : "Caps how many kit numbers are kept. 0 keeps all."}</p>
        {maxFacesCostWarning(max) ? <p class="caption-warning">{maxFacesCostText}</p> : null}
      </div>
      {ignored.length > 0 ? (
        <div class="caption-field">
          <h4>Ignored people</h4>
          <p class="caption-hint">Ignore someone from a face in Review. Their name is skipped on later scans.</p>
          <ul class="ignored-people">
            {ignored.map((person) => (
              <li key={person.personName}>
                <span>{ignoredPersonLabel(person.personName)}</span>{" "}
                <span class="caption-hint">
                  {ignoreTimeLeft(person.until)}
                  {person.includeInReview ? " · shown in pending review" : ""}
                </span>
                <button type="button" class="secondary" disabled={disabled} onClick={() => edit({ ignoredPeople: removeIgnoredPerson(config.ignoredPeople, person.personName) })}>
                  Stop ignoring
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <p class="caption-hint">Ignore someone from a named face in Review. Their name is skipped on later scans.</p>
      )}
    </Card>
  );
}

export function Libraries({ config, edit, disabled, children }: SectionProps & { children?: ComponentChildren }) {
  const celebrity = config.useCelebrityLibrary === true;
  const own = config.useCustomLibrary === true;
  return (
    <Card title="Libraries">
      <Toggle id="lib-celebrity" label="Celebrity library" checked={celebrity} onChange={(on) => edit(celebrityOn({ useCelebrityLibrary: on }, config))} disabled={disabled} />
      {celebrity ? <p class="caption-warning">The celebrity library is externally managed. Ferry Lane does not verify the people in it, and you cannot add or remove them.</p> : null}
      <Toggle id="lib-own" label="Your face library" checked={own} onChange={(on) => edit({ useCustomLibrary: on })} disabled={disabled} />
      <div class="caption-field">
        <span class="caption-field-label">Library priority</span>
        <FilledSelect
          id="library-priority"
          label="Library priority"
          value={config.libraryPriority === "celebrity_first" ? "celebrity_first" : "custom_first"}
          options={[
            { value: "custom_first", label: "Your library first" },
            { value: "celebrity_first", label: "Celebrity first" },
          ]}
          onChange={(v) => edit({ libraryPriority: v })}
          disabled={disabled}
        />
      </div>
      {own ? children : null}
    </Card>
  );
}
