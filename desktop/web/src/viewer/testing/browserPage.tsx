// Test-only: the viewer's file access, marks, local caption apply and the two metadata panels
// inside a page of the built interface. The browser tests bundle this file themselves and add it
// to a signed-in page (the panels reach users in the tether preview and the caption setup); the
// app's own build never includes it.
import { render } from "preact";
import { useState } from "preact/hooks";
import type { Session } from "../../app/session";
import { pageSession } from "../../app/testing/pageSession";
import type { FieldTemplate } from "../../caption/guestMode";
import type { TetherMark } from "../../tether/marks";
import { loadTetherMarks } from "../../tether/marksStore";
import { applyLocalCaption, writeLocalCaption, type LocalCaptionSettings } from "../localCaption";
import { MetadataEditorPanel } from "../MetadataEditorPanel";
import { writePhotoMark } from "../photoMarks";
import { writeStorageIptc } from "../photoMetadata";
import { createPhotoReader, type PhotoReading } from "../photoReader";
import { localCopyOfStorageFile } from "../viewerCopies";
import { XmpTemplatesPanel } from "../XmpTemplatesPanel";

const { settings, signedIn } = pageSession();

const failureOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

// Every call answers ["ok", value] or ["err", message], so tests read failures as data.
const answered = async <T,>(run: () => Promise<T>): Promise<["ok", T] | ["err", string]> => {
  try {
    return ["ok", await run()];
  } catch (error) {
    return ["err", failureOf(error)];
  }
};

function host(id: string): HTMLElement {
  let element = document.getElementById(id);
  if (!element) {
    element = document.createElement("div");
    element.id = id;
    element.style.background = "var(--bg)";
    document.body.prepend(element);
  }
  return element;
}

/** The sheet's reading once every path has information (or after the time given). */
function readSheet(paths: string[], focus: string | null, signed: Session | null, waitMs: number): Promise<PhotoReading> {
  return new Promise((resolve) => {
    let last: PhotoReading = { info: {}, marks: {}, error: null };
    const reader = createPhotoReader((reading) => {
      last = reading;
      if (paths.every((p) => reading.info[p])) finish();
    });
    const timer = setTimeout(finish, waitMs);
    function finish() {
      clearTimeout(timer);
      reader.stop();
      resolve(last);
    }
    reader.update({ paths, session: signed, focus });
  });
}

interface TemplatesState {
  templates: FieldTemplate[];
  activeFile: string | null;
  statuses: { text: string; error: boolean }[];
}
const templatesState: TemplatesState = { templates: [], activeFile: null, statuses: [] };

function TemplatesHarness({ user, initial }: { user: Session; initial: FieldTemplate[] }) {
  const [templates, setTemplates] = useState(initial);
  const [activeFile, setActiveFile] = useState<string | null>(null);
  templatesState.templates = templates;
  templatesState.activeFile = activeFile;
  return (
    <XmpTemplatesPanel
      user={user}
      templates={templates}
      activeFile={activeFile}
      onApply={(next, file) => (setTemplates(next), setActiveFile(file))}
      onStatus={(text, error) => text && templatesState.statuses.push({ text, error })}
    />
  );
}

const viewerTest = {
  // The stored session as it is now: the app renews its token now and then.
  session: () => answered(async () => {
    const stored = await settings.loadSession();
    if (!stored) throw new Error("the page is not signed in");
    const { accessToken, username, serverUrl } = stored;
    return { accessToken, username, serverUrl };
  }),
  writeLocalCaption: (path: string, fields: Record<string, string>) => answered(() => writeLocalCaption(path, fields)),
  applyLocalCaption: (path: string, fields: Record<string, string>, set: LocalCaptionSettings) =>
    answered(async () => applyLocalCaption(await signedIn(), path, fields, set)),
  writePhotoMark: (path: string, mark: TetherMark) => answered(async () => writePhotoMark(await signedIn(), path, mark)),
  loadTetherMarks: () => answered(() => loadTetherMarks()),
  readSheet: (paths: string[], focus: string | null, waitMs = 8000) => answered(async () => readSheet(paths, focus, await signedIn(), waitMs)),
  writeStorageIptc: (path: string, fields: Record<string, string>) => answered(async () => writeStorageIptc(await signedIn(), path, fields)),
  localCopy: (path: string) => answered(async () => localCopyOfStorageFile(await signedIn(), path)),
  // Renders the editor again with new properties, as the tether preview does when the photo changes.
  showEditor: (path: string, paths: string[], signedInUser: boolean) =>
    answered(async () => {
      const user = signedInUser ? await signedIn() : null;
      render(<MetadataEditorPanel path={path} paths={paths} user={user} />, host("viewer-test-editor"));
      return true;
    }),
  closeEditor: () => answered(async () => render(null, host("viewer-test-editor"))),
  showTemplates: (initial: FieldTemplate[]) =>
    answered(async () => {
      render(<TemplatesHarness user={await signedIn()} initial={initial} />, host("viewer-test-templates"));
      return true;
    }),
  closeTemplates: () => answered(async () => render(null, host("viewer-test-templates"))),
  templatesState: () => templatesState,
};

(window as unknown as { __viewerTest: typeof viewerTest }).__viewerTest = viewerTest;
