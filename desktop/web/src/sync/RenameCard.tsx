// The "Rename on Upload" card: the account's file-name pattern with its running sequence,
// paused or active, and the desktop setting that renames photos after a local caption.
import { failureText } from "../app/failureText";
import { useEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { storeLocalRenameSequence } from "../storage/localRename";
import { padSequence, parseSequenceStart } from "../storage/renamePattern";
import { defaultRenamePattern, previewPattern, validatePattern } from "../storage/renameTemplate";
import { renameVariables } from "../storage/renameVariables";
import { loadRenameStatus, saveRenameSettings, setRenamePaused } from "./renameStatus";
import { insertVariable } from "./workspaceRules";

export interface RenameCardProps {
  session: Session;
  renameAfterCaption: boolean;
  saveRenameAfterCaption(value: boolean): Promise<unknown>;
}

export function RenameCard({ session, renameAfterCaption, saveRenameAfterCaption }: RenameCardProps) {
  const [loaded, setLoaded] = useState(false);
  const [configured, setConfigured] = useState(false);
  const [paused, setPaused] = useState(false);
  const [pattern, setPattern] = useState(defaultRenamePattern);
  const [sequence, setSequence] = useState("1");
  const [busy, setBusy] = useState<"save" | "pause" | "caption" | null>(null);
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const selection = useRef({ start: defaultRenamePattern.length, end: defaultRenamePattern.length });

  useEffect(() => {
    let current = true;
    setLoaded(false);
    loadRenameStatus(session).then(
      (status) => {
        if (!current) return;
        setConfigured(status.configured);
        setPaused(status.isPaused);
        if (status.pattern) setPattern(status.pattern);
        if (typeof status.sequence === "number") {
          const width = typeof status.padWidth === "number" ? status.padWidth : 4;
          setSequence(padSequence(status.sequence, width));
          void storeLocalRenameSequence(session.serverUrl, status.sequence);
        }
        setLoaded(true);
      },
      (failure) => current && (setError(failureText(failure, "Could not load rename settings")), setLoaded(true)),
    );
    return () => void (current = false);
  }, [session.serverUrl, session.username]);

  const remember = () => {
    const input = field.current;
    if (input) selection.current = { start: input.selectionStart ?? input.value.length, end: input.selectionEnd ?? input.value.length };
  };

  function addVariable(key: string) {
    if (!key) return;
    const next = insertVariable(pattern, selection.current, key);
    setPattern(next.pattern);
    selection.current = { start: next.caret, end: next.caret };
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.setSelectionRange(next.caret, next.caret);
    });
  }

  const problem = validatePattern(pattern);
  const { value, padWidth } = parseSequenceStart(sequence);
  const padded = padSequence(value, padWidth);

  async function togglePause() {
    setBusy("pause");
    setError("");
    try {
      await setRenamePaused(session, !paused);
      setPaused(!paused);
    } catch (failure) {
      setError(failureText(failure, "Could not update rename"));
    } finally {
      setBusy(null);
    }
  }

  async function save() {
    setBusy("save");
    setError("");
    setInfo("");
    try {
      const reply = await saveRenameSettings(session, pattern, padWidth, sequence);
      setConfigured(true);
      setPaused(false);
      void storeLocalRenameSequence(session.serverUrl, value);
      setSequence(typeof reply.nextSequencePreview === "string" ? reply.nextSequencePreview : padded);
      setInfo("Rename on upload saved");
    } catch (failure) {
      setError(failureText(failure, "Could not save rename settings"));
    } finally {
      setBusy(null);
    }
  }

  async function setAfterCaption(on: boolean) {
    setBusy("caption");
    setError("");
    try {
      await saveRenameAfterCaption(on);
    } catch (failure) {
      setError(failureText(failure, "Could not save rename after caption"));
    } finally {
      setBusy(null);
    }
  }

  return (
    <section class="sync-card" aria-labelledby="sync-rename-title">
      <h3 id="sync-rename-title">Rename on Upload</h3>
      {!loaded ? <p class="notice" role="status">Loading rename settings…</p> : null}
      {configured ? (
        <p class="sync-status-row">
          <span class="sync-badge">{paused ? "Paused" : "Active"}</span> Next sequence: <code>{padded}</code>
          <button type="button" class="secondary" disabled={busy === "pause" || busy === "save"} onClick={() => void togglePause()}>
            {busy === "pause" ? "Updating…" : paused ? "Resume" : "Pause"}
          </button>
        </p>
      ) : null}
      <label class="sync-field">
        Filename pattern
        <input
          ref={field}
          type="text"
          value={pattern}
          onInput={(e) => (setPattern(e.currentTarget.value), remember())}
          onKeyUp={remember}
          onClick={remember}
          onFocus={remember}
          onBlur={remember}
          onSelect={remember}
        />
      </label>
      <select aria-label="Add rename variable" value="" onChange={(e) => addVariable(e.currentTarget.value)}>
        <option value="">Select a variable…</option>
        {renameVariables.map((v) => (
          <option key={v.key} value={v.key}>
            {`{${v.key}} · ${v.label}`}
          </option>
        ))}
      </select>
      {problem ? (
        <p class="form-error" role="alert">{problem}</p>
      ) : (
        <p class="notice">Preview: {previewPattern(pattern, { headline: "PHOTO_TITLE", caption: "Match action", seqn: value }, padWidth)}.jpg</p>
      )}
      <label class="sync-field">
        Reset sequence to
        <input type="text" inputMode="numeric" value={sequence} onInput={(e) => setSequence(e.currentTarget.value)} />
        <span class="notice">Leading zeros set padding — e.g. 1, 01, 001, or 0001. Next upload: {padded}</span>
      </label>
      <label class="sync-check">
        <input type="checkbox" checked={renameAfterCaption} disabled={busy === "caption"} onChange={(e) => void setAfterCaption(e.currentTarget.checked)} />
        Rename files after they are captioned
      </label>
      <p class="notice">When local AI caption writes metadata into a photo, rename that file with this pattern.</p>
      {error ? <p class="form-error" role="alert">{error}</p> : null}
      {info ? <p class="sync-info" role="status">{info}</p> : null}
      <button type="button" disabled={busy === "save" || problem !== null} onClick={() => void save()}>
        {busy === "save" ? "Saving…" : "Save rename settings"}
      </button>
    </section>
  );
}
