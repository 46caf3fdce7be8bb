// The gallery part of the Share Folder form: the AI searches (behind the account's plan),
// layout, thumbnail size and what recipients may do.
import type { ComponentChildren } from "preact";
import type { ShareOptions } from "./shareOptions";
import { Switch } from "./Switch";

export interface GalleryOptionsProps {
  options: ShareOptions;
  change(patch: Partial<ShareOptions>): void;
  planReady: boolean;
  hasAiPlan: boolean;
}

function SwitchRow(props: { id: string; title: string; detail: ComponentChildren; checked: boolean; disabled?: boolean; onChange(next: boolean): void }) {
  return (
    <div class="share-switch-row">
      <div>
        <label for={props.id}>{props.title}</label>
        <p class="muted">{props.detail}</p>
      </div>
      <Switch id={props.id} label={props.title} checked={props.checked} disabled={props.disabled ?? false} onChange={props.onChange} />
    </div>
  );
}

const layouts = [
  ["masonry", "Masonry"],
  ["grid", "Grid"],
  ["justified", "Justified"],
] as const;
const sizes = [
  ["small", "Small (400px)"],
  ["medium", "Medium (600px)"],
  ["large", "Large (800px)"],
] as const;

function planLine(planReady: boolean, hasAiPlan: boolean): string | null {
  if (!planReady) return "Checking the AI Caption plan on this account.";
  if (!hasAiPlan) return "Needs an active Basic, Pro, or Advanced AI Caption plan, or an Enterprise, Team, or Teams BYOS plan. Pay as you go does not include it.";
  return null;
}

export function GalleryOptions({ options, change, planReady, hasAiPlan }: GalleryOptionsProps) {
  const searchable = planReady && hasAiPlan;
  const plan = planLine(planReady, hasAiPlan);
  const proofing = options.proofing;
  return (
    <div class="share-gallery-options">
      <SwitchRow
        id="share-selfie"
        title="Selfie search"
        detail={plan ?? "Guests upload a photo of a face and see the pictures it matches. Each stored photo and each search uses one scan from the AI Caption allowance."}
        checked={searchable && options.selfieSearch}
        disabled={!searchable}
        onChange={(selfieSearch) => change({ selfieSearch })}
      />
      {searchable && options.selfieSearch && (
        <fieldset class="share-selfie">
          {(
            [
              ["browse", "Show the full gallery. A selfie filters it down to matching photos."],
              ["matches-only", "Hide the gallery. Guests only receive photos that match their selfie."],
            ] as const
          ).map(([value, text]) => (
            <label key={value}>
              <input type="radio" name="selfie-access" value={value} checked={options.selfieAccess === value} onChange={() => change({ selfieAccess: value })} />
              {text}
            </label>
          ))}
          <label>
            Note for guests (optional)
            <textarea rows={2} value={options.selfieDescription} onInput={(e) => change({ selfieDescription: e.currentTarget.value })} />
          </label>
        </fieldset>
      )}
      <SwitchRow
        id="share-text-search"
        title="Scan text/numbers for easy search"
        detail={plan ?? "Guests can search a bib number or other text read from the photos. Each photo uses one AI Caption scan."}
        checked={searchable && options.textSearch}
        disabled={!searchable}
        onChange={(textSearch) => change({ textSearch })}
      />
      <label>
        Gallery layout
        <select value={options.layout} onChange={(e) => change({ layout: e.currentTarget.value })}>
          {layouts.map(([value, label]) => (
            <option key={value} value={value}>{label}</option>
          ))}
        </select>
      </label>
      <label>
        Thumbnail size
        <select value={options.thumbnailSize} onChange={(e) => change({ thumbnailSize: e.currentTarget.value })}>
          {sizes.map(([value, label]) => (
            <option key={value} value={value}>{label}</option>
          ))}
        </select>
      </label>
      <SwitchRow id="share-filenames" title="Show filenames" detail="Display file names under thumbnails" checked={options.showFilenames} onChange={(showFilenames) => change({ showFilenames })} />
      <SwitchRow id="share-iptc" title="Show IPTC metadata" detail="Display image metadata in the gallery" checked={options.showIPTC} onChange={(showIPTC) => change({ showIPTC })} />
      <SwitchRow
        id="share-downloads"
        title="Allow downloads"
        detail="Recipients can save files from this gallery"
        checked={options.allowDownloads}
        onChange={(allowDownloads) => change(allowDownloads ? { allowDownloads } : { allowDownloads, allowAutoDownload: false })}
      />
      <SwitchRow id="share-uploads" title="Allow uploads" detail="Visitors can add photos to this gallery" checked={options.allowUploads} onChange={(allowUploads) => change({ allowUploads })} />
      {options.allowDownloads && (
        <SwitchRow
          id="share-auto-download"
          title="Allow auto-download"
          detail="Let recipients save new files locally (Chrome/Edge)"
          checked={options.allowAutoDownload}
          onChange={(allowAutoDownload) => change({ allowAutoDownload })}
        />
      )}
      <SwitchRow
        id="share-proofing"
        title="Proofing"
        detail="Let recipients pick images, then export their selection"
        checked={proofing.enabled}
        onChange={(enabled) => change({ proofing: { ...proofing, enabled } })}
      />
      {proofing.enabled && (
        <fieldset class="share-proofing">
          {(
            [
              ["allowApprovals", "Approve / reject buttons"],
              ["allowRatings", "Star ratings"],
              ["allowNotes", "Per-image notes"],
            ] as const
          ).map(([key, text]) => (
            <label key={key}>
              <input type="checkbox" checked={proofing[key]} onChange={(e) => change({ proofing: { ...proofing, [key]: e.currentTarget.checked } })} />
              {text}
            </label>
          ))}
        </fieldset>
      )}
    </div>
  );
}
