// The setup panel's "Metadata editor": variable chips that go into the template editor that
// last had the focus, the field template list and the guest words.
import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";
import { CaptionTemplateInput, type CaptionTemplateInputHandle } from "./CaptionTemplateInput";
import { DEFAULT_FIELD_TEMPLATES } from "./configFingerprints";
import type { Config } from "./configRules";
import { isGuestModeTemplate, type FieldTemplate } from "./guestMode";
import { DATE_CATALOGUE, FIELD_CATALOGUE, PERSON_VARIABLES, variableToken, variableTooltip, type CatalogueEntry } from "./templateCatalogue";
import { templateFieldLabel } from "../viewer/templateFields";

export interface MetadataTemplatesProps {
  config: Config;
  edit(patch: Config): void;
  disabled: boolean;
  /** "Add IPTC Field" with the favourites, above the list. */
  fieldTools?: ComponentChildren;
  /** The XMP templates panel, below the guest words. */
  templatesPanel?: ComponentChildren;
}

export const templatesOf = (config: Config): FieldTemplate[] => (Array.isArray(config.fieldTemplates) ? (config.fieldTemplates as FieldTemplate[]) : [...DEFAULT_FIELD_TEMPLATES]);

function Chips({ entries, onPick }: { entries: readonly CatalogueEntry[]; onPick(token: string): void }) {
  return (
    <div class="variable-chips">
      {entries.map((entry) => (
        <button
          key={entry.key}
          type="button"
          class="chip"
          title={variableTooltip(entry)}
          draggable
          onMouseDown={(e) => e.preventDefault()}
          onDragStart={(e) => {
            e.dataTransfer?.setData("text/plain", variableToken(entry));
            if (e.dataTransfer) e.dataTransfer.effectAllowed = "copy";
          }}
          onClick={() => onPick(variableToken(entry))}
        >
          {variableToken(entry)}
        </button>
      ))}
    </div>
  );
}

export function MetadataTemplatesSection({ config, edit, disabled, fieldTools, templatesPanel }: MetadataTemplatesProps) {
  const templates = templatesOf(config);
  const editors = useRef<(CaptionTemplateInputHandle | null)[]>([]);
  const focused = useRef(0);
  const setTemplates = (list: FieldTemplate[]) => edit({ fieldTemplates: list, activeTemplateFilename: null });
  const insert = (token: string) => {
    const at = Math.min(focused.current, Math.max(0, templates.length - 1));
    const editor = editors.current[at];
    if (editor) editor.insertToken(token);
    else if (templates[at]) setTemplates(templates.map((t, i) => (i === at ? { ...t, template: t.template + token } : t)));
  };
  const forms = (config.guestForms && typeof config.guestForms === "object" ? config.guestForms : {}) as Record<string, unknown>;
  const word = (key: string) => (typeof forms[key] === "string" ? (forms[key] as string) : "");
  return (
    <section class="caption-card" aria-label="Metadata editor">
      <h3>Metadata editor</h3>
      <p class="caption-hint">Click a variable to insert it at the cursor, or drag it into a field. Typed variables like [PEOPLE,] are highlighted automatically.</p>
      <Chips entries={PERSON_VARIABLES} onPick={insert} />
      <p class="caption-hint">
        {"{year}-{month0}-{day0} is the date the photo was taken. {todayyear}-{todaymonth0}-{todayday0} is today. {photographer} is the name stored in the camera. A caption can mix them, for example {year}-{month0}-{day0} [PEOPLE,&]. {headline} copies the Headline field into this field."}
      </p>
      <Chips entries={DATE_CATALOGUE} onPick={insert} />
      <p class="caption-hint">{"Field variables copy one metadata field into another when the caption is written. {headline} in the caption becomes whatever Headline says."}</p>
      <Chips entries={FIELD_CATALOGUE} onPick={insert} />
      <div class="caption-field-tools">{fieldTools}</div>
      <div class="caption-row">
        <h4>Metadata Fields</h4>
        <button type="button" class="secondary" disabled={disabled || templates.length === 0} onClick={() => setTemplates([])}>
          Clear all
        </button>
      </div>
      {templates.length === 0 ? <p class="caption-hint">No metadata fields. Add an IPTC field above.</p> : null}
      {templates.map((template, i) => (
        <div key={`${template.fieldKey}-${i}`} class="template-row">
          <label class="caption-field-label" for={`template-${i}`}>
            {templateFieldLabel(template.fieldKey)}
          </label>
          <CaptionTemplateInput
            id={`template-${i}`}
            value={template.template}
            placeholder="[PEOPLE,] [PLURAL] an event"
            rows={template.fieldKey === "caption" || template.fieldKey === "description" ? 2 : 1}
            disabled={disabled}
            handle={(h) => void (editors.current[i] = h)}
            onFocus={() => (focused.current = i)}
            onChange={(value) => setTemplates(templates.map((t, j) => (j === i ? { ...t, template: value } : t)))}
          />
          <label class="caption-check">
            <input
              type="checkbox"
              checked={isGuestModeTemplate(template)}
              disabled={disabled}
              onChange={(e) => setTemplates(templates.map((t, j) => (j === i ? { ...t, guestMode: e.currentTarget.checked } : t)))}
            />
            Include unnamed faces as [GUEST]
          </label>
          <button type="button" class="secondary" disabled={disabled} onClick={() => setTemplates(templates.filter((_, j) => j !== i))}>
            Remove
          </button>
        </div>
      ))}
      <h4>Guest words</h4>
      <p class="caption-hint">Used for unnamed faces when guest mode is on.</p>
      <div class="caption-row">
        <label class="caption-field">
          <span class="caption-field-label">[GUEST] singular</span>
          <input placeholder="guest" value={word("singular")} disabled={disabled} onInput={(e) => edit({ guestForms: { ...forms, singular: e.currentTarget.value } })} />
        </label>
        <label class="caption-field">
          <span class="caption-field-label">[GUEST] plural</span>
          <input placeholder="guests" value={word("plural")} disabled={disabled} onInput={(e) => edit({ guestForms: { ...forms, plural: e.currentTarget.value } })} />
        </label>
      </div>
      {templatesPanel}
    </section>
  );
}
