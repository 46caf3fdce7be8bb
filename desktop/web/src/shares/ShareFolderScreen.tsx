// The Share Folder window: a form that shares one Finder drive folder as a gallery or a ZIP
// download link, then the link. A new path from the back end starts the form over.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { createDownloadLink, createGalleryShare } from "./createShare";
import { GalleryOptions } from "./GalleryOptions";
import { ShareDone } from "./ShareDone";
import { defaultShareOptions, parseMaxDownloads } from "./shareFolderForm";
import type { CreatedShare, ShareOptions } from "./shareOptions";
import { isAiCaptionPlan, loadAiPlanKey } from "./shareService";

export interface ShareFolderDeps {
  loadSession(): Promise<Session | null>;
  /** The path the window was opened for, read again on every "finder-share-path". */
  readPath(): string;
  /** Calls back with each path the back end hands an open window; answers the unsubscribe. */
  onPathRequest(handler: (path: string) => void): () => void;
  closeWindow(): void;
}

type Mode = "gallery" | "zip";

const expirations = [
  ["never", "Never expires"],
  ["1", "1 hour"],
  ["6", "6 hours"],
  ["24", "24 hours"],
  ["168", "7 days"],
  ["720", "30 days"],
] as const;

function Heading({ close, error }: { close(): void; error: string }) {
  return (
    <>
      <header class="share-heading">
        <h1>Share Folder</h1>
        <button type="button" class="icon" aria-label="Close" onClick={close}>×</button>
      </header>
      {error && <p class="form-error" role="alert">{error}</p>}
    </>
  );
}

// The path from the window's global, and from every later hand-over.
function useSharePath(deps: ShareFolderDeps): string {
  const [path, setPath] = useState(() => deps.readPath().trim());
  useEffect(() => {
    const fromGlobal = () => {
      const next = deps.readPath().trim();
      if (next) setPath(next);
    };
    window.addEventListener("finder-share-path", fromGlobal);
    const stop = deps.onPathRequest((next) => next && setPath(next));
    return () => {
      window.removeEventListener("finder-share-path", fromGlobal);
      stop();
    };
  }, [deps]);
  return path;
}

export function ShareFolderScreen({ deps }: { deps: ShareFolderDeps }) {
  const path = useSharePath(deps);
  const [session, setSession] = useState<Session | null>(null);
  const [sessionLoaded, setSessionLoaded] = useState(false);
  const [options, setOptions] = useState<ShareOptions>(() => defaultShareOptions(path));
  const [mode, setMode] = useState<Mode>("gallery");
  const [maxDownloads, setMaxDownloads] = useState("");
  const [planKey, setPlanKey] = useState<string | null>(null);
  const [planReady, setPlanReady] = useState(false);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState("");
  const [created, setCreated] = useState<(CreatedShare & { gallery: boolean }) | null>(null);
  // Each path starts a new round; answers of an older round are dropped.
  const round = useRef(0);

  useEffect(() => {
    deps.loadSession().then(
      (loaded) => (setSession(loaded), setSessionLoaded(true)),
      () => setSessionLoaded(true),
    );
  }, [deps]);

  useEffect(() => {
    const current = ++round.current;
    setOptions(defaultShareOptions(path));
    setMode("gallery");
    setMaxDownloads("");
    setCreated(null);
    setError("");
    setCreating(false);
    setPlanKey(null);
    setPlanReady(false);
    if (!session) return;
    void loadAiPlanKey(session).then((key) => {
      if (round.current !== current) return;
      setPlanKey(key);
      setPlanReady(true);
    });
  }, [path, session]);

  const close = () => deps.closeWindow();
  if (!sessionLoaded) return <p class="share-opening">Opening Share Folder…</p>;
  if (!session || !path)
    return (
      <section class="share-folder" data-view="signed-out">
        <h1>Share Folder</h1>
        <p>Sign in to Ferry Lane, then right-click the folder again.</p>
        <button type="button" class="secondary" onClick={close}>Close</button>
      </section>
    );

  const change = (patch: Partial<ShareOptions>) => setOptions((before) => ({ ...before, ...patch }));

  async function submit() {
    const current = round.current;
    const signedIn = session!;
    setError("");
    let making: Promise<CreatedShare>;
    try {
      making =
        mode === "zip"
          ? createDownloadLink(signedIn, path, { name: options.name, description: options.description, expiration: options.expiration, maxDownloads: parseMaxDownloads(maxDownloads) })
          : createGalleryShare(signedIn, path, options);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Could not create the share.");
      return;
    }
    setCreating(true);
    try {
      const share = await making;
      if (round.current === current) setCreated({ ...share, gallery: mode === "gallery" });
    } catch (failure) {
      if (round.current === current) setError((failure instanceof Error && failure.message) || "Could not create the share.");
    } finally {
      if (round.current === current) setCreating(false);
    }
  }

  if (created)
    return (
      <section class="share-folder">
        <Heading close={close} error={error} />
        <ShareDone link={created.url} note={created.note} gallery={created.gallery} close={close} onError={setError} />
      </section>
    );

  const gallery = mode === "gallery";
  return (
    <section class="share-folder" data-view="form">
      <Heading close={close} error={error} />
      <form onSubmit={(e) => (e.preventDefault(), void submit())}>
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
        {gallery && <GalleryOptions options={options} change={change} planReady={planReady} hasAiPlan={isAiCaptionPlan(planKey)} />}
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
    </section>
  );
}
