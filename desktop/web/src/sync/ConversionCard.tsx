// The "File Conversion" card: HEIF photos turned into JPEGs and incoming JPEGs shrunk by the
// service. A refused or failed save puts its switch back.
import { failureText } from "../app/failureText";
import { useEffect, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { conversionBody, conversionProblem, conversionStateOf, defaultConversionState, notLoadedText, type ConversionState, type SaveRequest } from "./conversionRules";
import { loadConversionSettings, saveConversionSettings } from "./syncControl";

export interface ConversionCardProps {
  session: Session;
  syncActive: boolean;
}

type Busy = "heifSave" | "heifSwitch" | "resizeSave" | "resizeSwitch" | null;

function Choice(props: { name: string; value: string; current: string; disabled: boolean; label: string; onPick(value: string): void }) {
  return (
    <label class="sync-check">
      <input type="radio" name={props.name} value={props.value} checked={props.current === props.value} disabled={props.disabled} onChange={() => props.onPick(props.value)} />
      {props.label}
    </label>
  );
}

function LimitField(props: { label: string; help: string; value: string; disabled: boolean; onInput(value: string): void }) {
  return (
    <label class="sync-field">
      {props.label}
      <input type="text" inputMode="decimal" placeholder="No limit" value={props.value} disabled={props.disabled} onInput={(e) => props.onInput(e.currentTarget.value)} />
      <span class="notice">{props.help}</span>
    </label>
  );
}

export function ConversionCard({ session, syncActive }: ConversionCardProps) {
  const [state, setState] = useState<ConversionState>({ ...defaultConversionState });
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setLoadError("");
    loadConversionSettings(session).then(
      (settings) => current && (setState(conversionStateOf(settings)), setLoaded(true), setLoading(false)),
      (failure) => current && (setLoadError(failureText(failure, "Could not load conversion settings")), setLoading(false)),
    );
    return () => void (current = false);
  }, [session.serverUrl, session.username, session.memberId, attempt]);

  const set = (patch: Partial<ConversionState>) => setState((s) => ({ ...s, ...patch }));

  // Steps 1 to 5 of a save; false when nothing was saved.
  async function save(kind: Exclude<Busy, null>, request: SaveRequest, done: string, fallback: string): Promise<boolean> {
    setError("");
    setSuccess("");
    if (!loaded) return setError(notLoadedText), false;
    const problem = conversionProblem(state, request);
    if (problem) return setError(problem), false;
    setBusy(kind);
    try {
      setState(conversionStateOf(await saveConversionSettings(session, conversionBody(state, request))));
      setSuccess(done);
      return true;
    } catch (failure) {
      setError(failureText(failure, fallback));
      return false;
    } finally {
      setBusy(null);
    }
  }

  const heif = { enabled: state.heifOn, paused: state.heifPaused };
  async function switchHeif(on: boolean) {
    const before = { heifOn: state.heifOn, heifPaused: state.heifPaused };
    set({ heifOn: on, heifPaused: false });
    const ok = await save("heifSwitch", { heif: { enabled: on, paused: false }, resizeOn: state.resizeOn }, on ? "HEIF conversion turned on." : "HEIF conversion turned off.", "Could not update HEIF conversion");
    if (!ok) set(before);
  }
  async function switchResize(on: boolean) {
    set({ resizeOn: on });
    const ok = await save("resizeSwitch", { heif, resizeOn: on }, on ? "JPEG resize turned on." : "JPEG resize turned off.", "Could not update JPEG resize");
    if (!ok) set({ resizeOn: !on });
  }

  const disabled = busy !== null;
  const heifShownOn = state.heifOn && !state.heifPaused;
  return (
    <section class="sync-card" aria-labelledby="sync-conversion-title">
      <h3 id="sync-conversion-title">File Conversion</h3>
      <p class="notice">Convert incoming HEIF photos to JPEG, and resize incoming JPEGs.</p>
      {loading ? <p class="notice" role="status">Loading conversion settings…</p> : null}
      {loadError ? (
        <div>
          <p class="form-error" role="alert">{loadError}</p>
          <button type="button" class="secondary" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </button>
        </div>
      ) : null}
      <label class="sync-check">
        <input type="checkbox" role="switch" checked={heifShownOn} disabled={disabled} onChange={(e) => void switchHeif(e.currentTarget.checked)} />
        Convert incoming HEIF to JPEG
      </label>
      {state.heifOn && state.heifPaused ? <p class="notice">HEIF conversion is paused. Turning it on resumes it.</p> : null}
      {heifShownOn ? (
        <fieldset class="sync-group">
          <legend>Files</legend>
          <Choice name="heif-mode" value="keep" current={state.heifMode} disabled={disabled} label="Keep both files. The HEIF stays in Storage next to the JPEG." onPick={() => set({ heifMode: "keep" })} />
          <Choice name="heif-mode" value="replace" current={state.heifMode} disabled={disabled} label="Replace the HEIF. It is removed after the JPEG is saved." onPick={() => set({ heifMode: "replace" })} />
          {syncActive && state.heifMode === "keep" ? (
            <fieldset class="sync-group">
              <legend>File to sync</legend>
              <p class="notice">Choose which of the two files is delivered. The other stays in Storage.</p>
              <Choice name="heif-target" value="jpeg" current={state.syncTarget} disabled={disabled} label="Sync the JPEG to every destination that is turned on. The HEIF stays in Storage and is not sent." onPick={() => set({ syncTarget: "jpeg" })} />
              <Choice name="heif-target" value="heif" current={state.syncTarget} disabled={disabled} label="Sync the HEIF. The JPEG stays in Storage and is not sent." onPick={() => set({ syncTarget: "heif" })} />
            </fieldset>
          ) : null}
          {state.heifMode === "replace" ? <p class="notice">Sync sends the JPEG to every destination that is turned on.</p> : null}
          <LimitField label="Longest edge" help="Optional. Longest side of the new JPEG, from 320 to 12000 pixels. Blank keeps the photo’s own size." value={state.heifEdge} disabled={disabled} onInput={(v) => set({ heifEdge: v })} />
          <LimitField label="Maximum file size (MB)" help="Optional. From 0.2 to 40 MB. Blank leaves quality at the converter default." value={state.heifSize} disabled={disabled} onInput={(v) => set({ heifSize: v })} />
          <button type="button" disabled={disabled} onClick={() => void save("heifSave", { heif: { enabled: true, paused: false }, resizeOn: state.resizeOn }, "HEIF conversion saved.", "Could not save HEIF settings")}>
            {busy === "heifSave" ? "Saving…" : "Save HEIF settings"}
          </button>
        </fieldset>
      ) : null}
      <fieldset class="sync-group">
        <legend>Resize JPEGs</legend>
        <p class="notice">Shrink incoming JPEGs. Set a longest edge, a maximum file size, or both.</p>
        <label class="sync-check">
          <input type="checkbox" role="switch" checked={state.resizeOn} disabled={disabled} onChange={(e) => void switchResize(e.currentTarget.checked)} />
          Resize JPEGs
        </label>
        <fieldset class="sync-group">
          <legend>Original file</legend>
          <Choice name="resize-mode" value="keep" current={state.resizeMode} disabled={disabled} label="Keep both files. The original stays in Storage, and the resized JPEG is saved next to it with -resized in the name." onPick={() => set({ resizeMode: "keep" })} />
          <Choice name="resize-mode" value="replace" current={state.resizeMode} disabled={disabled} label="Delete the original. The resized JPEG replaces it and keeps the same name." onPick={() => set({ resizeMode: "replace" })} />
        </fieldset>
        {syncActive ? (
          <p class="notice">{state.resizeMode === "keep" ? "Sync sends the resized JPEG. The original stays in Storage and is not sent." : "Sync sends the resized JPEG. It keeps the original file name."}</p>
        ) : null}
        <LimitField label="Longest edge" help="Optional. Longest side of the resized JPEG, from 320 to 12000 pixels." value={state.resizeEdge} disabled={disabled} onInput={(v) => set({ resizeEdge: v })} />
        <LimitField label="Maximum file size (MB)" help="Optional. Incoming JPEGs larger than this are compressed to fit, from 0.2 to 40 MB." value={state.resizeSize} disabled={disabled} onInput={(v) => set({ resizeSize: v })} />
        <button
          type="button"
          disabled={disabled}
          onClick={() => void save("resizeSave", { heif, resizeOn: state.resizeOn }, state.resizeOn ? "JPEG resize saved." : "JPEG resize settings saved.", "Could not save JPEG resize settings")}
        >
          {busy === "resizeSave" ? "Saving…" : "Save resize settings"}
        </button>
      </fieldset>
      {error ? <p class="form-error" role="alert">{error}</p> : null}
      {success ? <p class="sync-info" role="status">{success}</p> : null}
    </section>
  );
}
