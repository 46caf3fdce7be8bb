// The Share Folder window: a form that shares one Finder drive folder as a gallery or a ZIP
// download link, then the link. A new path from the back end starts the form over.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { createDownloadLink, createGalleryShare } from "./createShare";
import { ShareDone } from "./ShareDone";
import { ShareForm, type Mode } from "./ShareForm";
import { defaultShareOptions, parseMaxDownloads } from "./shareFolderForm";
import type { CreatedShare, ShareOptions } from "./shareOptions";
import { isAiCaptionPlan, loadAiPlanKey } from "./shareService";
import "./shareFolder.css";

export interface ShareFolderDeps {
  loadSession(): Promise<Session | null>;
  /** The path the window was opened for, read again on every "finder-share-path". */
  readPath(): string;
  /** Calls back with each path the back end hands an open window; answers the unsubscribe. */
  onPathRequest(handler: (path: string) => void): () => void;
  closeWindow(): void;
}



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

  // Before the form can be touched: a reset that ran after a first keystroke would undo it.
  useLayoutEffect(() => {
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

  return (
    <section class="share-folder" data-view="form">
      <Heading close={close} error={error} />
      <ShareForm
        path={path}
        mode={mode}
        setMode={setMode}
        options={options}
        change={change}
        maxDownloads={maxDownloads}
        setMaxDownloads={setMaxDownloads}
        planReady={planReady}
        hasAiPlan={isAiCaptionPlan(planKey)}
        creating={creating}
        submit={() => void submit()}
        close={close}
      />
    </section>
  );
}
