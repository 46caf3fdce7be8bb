// The "Settings" workspace of the main window: the settings that belong to no one feature.
// Every change is saved at once through the main window's save, which hands it on.
import type { ComponentChildren } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import * as build from "../../generated/settings";
import { chooseFile, openExternalLink } from "../desktopServices";
import { confirmDialog } from "../../caption/confirmDialog";
import { TypingListsCard } from "../../caption/TypingListsCard";
import { viewerFields, type AppSettings, type Appearance, type ViewerField } from "../appSettings";
import { formatBytes } from "../formatBytes";
import { noValue } from "../noValue";
import {
  bytesPerMb,
  cacheLimitChoices,
  cacheLimitPercent,
  createStorageCard,
  fileCountText,
  type StorageCard,
  type StorageUsage,
} from "./storageCard";
import { ProgressBar } from "../a11y/ProgressBar";
import "./settings.css";

export type WorkspaceSettings = Pick<AppSettings, "finderDrive" | "appearance" | "viewerMetaFields" | "photoEditorPath" | "captionCacheLimitMb">;

export type SettingsPatch = Partial<WorkspaceSettings & Pick<AppSettings, "finderDriveAsked">>;

export const sections = [
  ["finder", "Finder"],
  ["appearance", "Appearance"],
  ["thumbs", "Thumbnail info"],
  ["typing", "Code replacement"],
  ["editor", "Photo editor"],
  ["storage", "Storage"],
] as const;
export type SectionId = (typeof sections)[number][0];

export interface SettingsWorkspaceProps {
  settings: WorkspaceSettings;
  visible: boolean;
  /** Saves at once; a rejection leaves the shown settings as they were. */
  saveSettings(patch: SettingsPatch): Promise<unknown>;
  finderError?: string | null;
  finderMessage?: string | null;
  /** The code replacement and autocomplete settings, which the caption workspace provides. */
  typing?: ComponentChildren;
  chooseEditor?: () => Promise<string | null>;
  openAccount?: () => void;
  confirmClear?: (question: string) => Promise<boolean>;
}

/** The fixed field order filtered to the checked fields. */
export function toggledFields(current: readonly ViewerField[], field: ViewerField, checked: boolean): ViewerField[] {
  const chosen = new Set(current);
  if (checked) chosen.add(field);
  else chosen.delete(field);
  return viewerFields.map(([id]) => id).filter((id) => chosen.has(id));
}

// The controls show the stored settings, so a failed save needs no text of its own.
function saveQuietly(props: Pick<SettingsWorkspaceProps, "saveSettings">, patch: SettingsPatch): void {
  props.saveSettings(patch).catch((error) => console.warn("[settings] could not save:", error));
}

const chooseEditorApp = () => chooseFile({ title: "Choose a photo editor", filterName: "Application", extensions: ["app"] });

function FinderSection(props: SettingsWorkspaceProps) {
  return (
    <>
      <label class="st-check">
        <input
          type="checkbox"
          checked={props.settings.finderDrive}
          onChange={(e) => saveQuietly(props, { finderDrive: e.currentTarget.checked, finderDriveAsked: true })}
        />
        Show Ferry Lane in Finder
      </label>
      {props.finderError ? <p class="st-error" role="alert">{props.finderError}</p> : props.finderMessage ? <p class="st-note" role="status">{props.finderMessage}</p> : null}
    </>
  );
}

function AppearanceSection(props: SettingsWorkspaceProps) {
  const { settings } = props;
  const choices: [Appearance, string][] = [["light", "Light"], ["dark", "Dark"], ["system", "Match this Mac"]];
  return (
    <>
      <div class="st-segmented" role="group" aria-label="Appearance">
        {choices.map(([value, label]) => (
          <button type="button" key={value} aria-pressed={settings.appearance === value} onClick={() => saveQuietly(props, { appearance: value })}>
            {label}
          </button>
        ))}
      </div>
      <p class="st-note">Match this Mac follows the appearance in System Settings.</p>
    </>
  );
}

function ThumbsSection(props: SettingsWorkspaceProps) {
  const { settings } = props;
  return (
    <>
      {viewerFields.map(([id, label]) => (
        <label class="st-check" key={id}>
          <input
            type="checkbox"
            checked={settings.viewerMetaFields.includes(id)}
            onChange={(e) => saveQuietly(props, { viewerMetaFields: toggledFields(settings.viewerMetaFields, id, e.currentTarget.checked) })}
          />
          {label}
        </label>
      ))}
      <p class="st-note">
        The file name always shows. Colour bars, stars and tags are read from the Photo Mechanic markers in the file.
      </p>
    </>
  );
}

function EditorSection(props: SettingsWorkspaceProps) {
  const choose = async () => {
    const path = await (props.chooseEditor ?? chooseEditorApp)().catch(() => null);
    if (path) saveQuietly(props, { photoEditorPath: path });
  };
  return (
    <>
      <p class="st-value">{props.settings.photoEditorPath || "No editor chosen"}</p>
      <button type="button" onClick={() => void choose()}>Choose application</button>
    </>
  );
}

function StorageSection({ settings, card }: { settings: WorkspaceSettings; card: StorageCard }) {
  const usage = card.usage.value;
  const busy = card.busy.value;
  const limit = settings.captionCacheLimitMb;
  const bytes = (pick: (u: StorageUsage) => number) => (usage ? formatBytes(pick(usage)) : noValue);
  const percent = usage ? cacheLimitPercent(usage.cacheBytes, limit) : null;
  const rows: [string, string][] = [
    ["Caption cache", usage ? `${formatBytes(usage.cacheBytes)} · ${fileCountText(usage.cacheFiles)}` : noValue],
    ["Thumbnails", bytes((u) => u.thumbsBytes)],
    ["Previews", bytes((u) => u.previewsBytes)],
  ];
  if (usage && usage.otherCacheBytes > 0) rows.push(["Other cache", formatBytes(usage.otherCacheBytes)]);
  return (
    <>
      <h3>Local storage</h3>
      <p class="st-total">
        App data on this Mac <strong>{bytes((u) => u.appBytes)}</strong>
      </p>
      <p class="st-note">This includes the app's settings and the caption image cache. Downloaded watch files stay in the folder you chose.</p>
      <dl class="st-breakdown">
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {limit <= 0 ? (
        <p class="st-note">No cache size limit is set.</p>
      ) : (
        <>
          {percent !== null && (
            <ProgressBar class="st-bar" label="Caption cache" valueText={`${bytes((u) => u.cacheBytes)} of ${formatBytes(limit * bytesPerMb)}`} percent={percent} />
          )}
          <p class="st-note">{`${bytes((u) => u.cacheBytes)} of ${formatBytes(limit * bytesPerMb)} cache limit`}</p>
        </>
      )}
      <label class="st-field">
        Cache limit
        <select disabled={busy !== null} value={String(limit)} onChange={(e) => void card.setLimit(Number(e.currentTarget.value))}>
          {cacheLimitChoices(limit).map((choice) => (
            <option key={choice.mb} value={String(choice.mb)}>{choice.label}</option>
          ))}
        </select>
      </label>
      <p class="st-note">When the cache is over its limit the oldest cached images go first. Thumbnails download again when you view them.</p>
      <div class="st-buttons">
        <button type="button" disabled={busy !== null} onClick={() => void card.measure()}>
          {busy === "measure" ? "Measuring\u2026" : "Refresh"}
        </button>
        <button type="button" disabled={busy !== null || !usage || usage.cacheBytes <= 0} onClick={() => void card.clear()}>
          {busy === "clear" ? "Clearing\u2026" : busy === "measure" ? "Measuring\u2026" : "Clear cache"}
        </button>
      </div>
      {/* Both stay in the page, so that a screen reader hears each new text. */}
      <p class="st-error live-region" role="alert">{card.error.value ?? ""}</p>
      <p class="st-note st-notice live-region" role="status">{card.notice.value ?? ""}</p>
    </>
  );
}

export function SettingsWorkspace(props: SettingsWorkspaceProps) {
  const [section, setSection] = useState<SectionId>("finder");
  const { saveSettings, confirmClear } = props;
  const card = useMemo(
    () =>
      createStorageCard({
        saveCacheLimit: (mb) => saveSettings({ captionCacheLimitMb: mb }),
        confirmClear: confirmClear ?? ((question: string) => confirmDialog(question)),
      }),
    [saveSettings, confirmClear],
  );
  useEffect(() => {
    if (props.visible) void card.measure();
  }, [props.visible, card]);
  const openAccount = props.openAccount ?? (() => void openExternalLink(build.profilePageUrl).catch(() => undefined));
  return (
    <div class="settings-workspace" data-settings-workspace="">
      <header>
        <h2>Settings</h2>
        <p class="st-note">Finder, the viewer, and how this app stores photos on this Mac.</p>
      </header>
      <div class="st-layout">
        <nav class="st-nav" aria-label="Settings sections">
          {sections.map(([id, label]) => (
            <button type="button" key={id} data-settings-section={id} aria-current={section === id ? "page" : undefined} onClick={() => setSection(id)}>
              {label}
            </button>
          ))}
          <button type="button" class="st-external" data-settings-section="account" onClick={openAccount}>Account</button>
        </nav>
        <section class="st-section" data-section={section} aria-label={sections.find(([id]) => id === section)?.[1]}>
          {section === "finder" && <FinderSection {...props} />}
          {section === "appearance" && <AppearanceSection {...props} />}
          {section === "thumbs" && <ThumbsSection {...props} />}
          {section === "typing" && (props.typing ?? <TypingListsCard />)}
          {section === "editor" && <EditorSection {...props} />}
          {section === "storage" && <StorageSection settings={props.settings} card={card} />}
        </section>
      </div>
    </div>
  );
}
