// The Share Folder form: gallery or ZIP download, the gallery's options, the share's name,
// link, description, expiry and password.
import { GalleryOptions } from "./GalleryOptions";
import type { ShareOptions } from "./shareOptions";

export type Mode = "gallery" | "zip";

const expirations = [
  ["never", "Never expires"],
  ["1", "1 hour"],
  ["6", "6 hours"],
  ["24", "24 hours"],
  ["168", "7 days"],
  ["720", "30 days"],
] as const;

export interface ShareFormProps {
  path: string;
  mode: Mode;
  setMode(mode: Mode): void;
  options: ShareOptions;
  change(patch: Partial<ShareOptions>): void;
  maxDownloads: string;
  setMaxDownloads(text: string): void;
  planReady: boolean;
  hasAiPlan: boolean;
  creating: boolean;
  submit(): void;
  close(): void;
}

export function ShareForm(props: ShareFormProps) {
  const { path, mode, setMode, options, change, maxDownloads, setMaxDownloads, planReady, hasAiPlan, creating, submit, close } = props;
  const gallery = mode === "gallery";
  return (
    <form onSubmit={(e) => (e.preventDefault(), submit())}>
      <p class="muted">Sharing 1 item(s)</p>
      <p class="share-path"><code>{path}</code></p>
      <div role="tablist" class="share-tabs">
        <button type="button" role="tab" aria-selected={gallery} onClick={() => setMode("gallery")}>Gallery View</button>
        <button type="button" role="tab" aria-selected={!gallery} onClick={() => setMode("zip")}>ZIP Download</button>
      </div>
      {gallery ? (
        <div class="callout">
          <strong>Interactive Gallery</strong>
          <p>Recipients can view images in a gallery with thumbnails, then download individual files or all as ZIP.</p>
        </div>
      ) : (
        <>
          <div class="callout">
            <strong>Direct ZIP Download</strong>
            <p>This link downloads the folder as a single ZIP archive.</p>
          </div>
          <label>
            Max download count (optional)
            <input type="number" min={1} placeholder="Unlimited" value={maxDownloads} onInput={(e) => setMaxDownloads(e.currentTarget.value)} />
          </label>
        </>
      )}
      {gallery && <GalleryOptions options={options} change={change} planReady={planReady} hasAiPlan={hasAiPlan} />}
      <label>
        Share name
        <input required value={options.name} onInput={(e) => change({ name: e.currentTarget.value })} />
      </label>
      {gallery && (
        <label>
          Custom link (optional)
          <input
            placeholder="wedding-photos"
            autocapitalize="off"
            autocorrect="off"
            spellcheck={false}
            value={options.customLink}
            onInput={(e) => change({ customLink: e.currentTarget.value })}
          />
          <span class="muted">Leave this blank for an automatic /share/… link.</span>
        </label>
      )}
      <label>
        Description (optional)
        <textarea rows={3} value={options.description} onInput={(e) => change({ description: e.currentTarget.value })} />
      </label>
      <label>
        Expiration
        <select value={options.expiration} onChange={(e) => change({ expiration: e.currentTarget.value })}>
          {expirations.map(([value, label]) => (
            <option key={value} value={value}>{label}</option>
          ))}
        </select>
      </label>
      {gallery && (
        <label>
          Password (optional)
          <input type="password" placeholder="Leave empty for no password" value={options.password} onInput={(e) => change({ password: e.currentTarget.value })} />
        </label>
      )}
      <div class="share-buttons">
        <button type="button" class="secondary" onClick={close}>Cancel</button>
        <button type="submit" class="primary" disabled={creating || !options.name.trim()}>{creating ? "Creating…" : "Share Folder"}</button>
      </div>
    </form>
  );
}
