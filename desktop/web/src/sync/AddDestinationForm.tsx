// The "Add destination" card: a server tested before it is saved, e-mail recipients, or a
// Dropbox or Box account connected through the service's sign-in page in the pop-up.
import { failureText } from "../app/failureText";
import { useState } from "preact/hooks";
import { authorizeDestOAuth, markOAuthSessionComplete } from "../app/oauth";
import type { Session } from "../app/session";
import { EmailFields, ServerFields } from "./AddDestinationFields";
import { DestinationFolderPicker } from "./DestinationFolderPicker";
import {
  addTypes,
  connectionProblem,
  emailCredentials,
  emailRecipients,
  initialAddFields,
  isCloudType,
  isServerType,
  nicknamePlaceholder,
  serverCredentials,
  type AddFields,
  type AddType,
} from "./destinationRules";
import { completeDestinationOAuth, createEmailDestination, createServerDestination, testDestinationConnection } from "./syncDestinations";
import { defaultOAuthFolder, destinationOAuthUrl } from "./syncNames";

export interface AddDestinationFormProps {
  session: Session;
  onCreated(): void;
  onCancel(): void;
}

type Busy = "oauth" | "test" | "save" | null;
interface Pending {
  id: string;
  type: "dropbox" | "box";
}

const providerOf = (type: string): string => (type === "box" ? "Box" : "Dropbox");

export function AddDestinationForm({ session, onCreated, onCancel }: AddDestinationFormProps) {
  const [fields, setFields] = useState<AddFields>(initialAddFields);
  const [tested, setTested] = useState(false);
  const [pending, setPending] = useState<Pending | null>(null);
  const [cloudFolder, setCloudFolder] = useState<string | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");

  const edit = (patch: Partial<AddFields>, clearsTested = false) => {
    setFields((current) => ({ ...current, ...patch }));
    if (clearsTested) setTested(false);
  };

  function chooseType(type: AddType) {
    setFields((current) => ({ ...current, type, port: type === "ftp" ? 21 : type === "sftp" ? 22 : current.port }));
    setTested(false);
    setPending(null);
    setCloudFolder(null);
    setError("");
    setInfo("");
  }

  async function run(kind: Exclude<Busy, null>, step: () => Promise<void>) {
    setBusy(kind);
    setError("");
    setInfo("");
    try {
      await step();
    } finally {
      setBusy(null);
    }
  }

  const test = () =>
    run("test", async () => {
      const problem = connectionProblem(fields);
      if (problem) return setError(problem);
      try {
        await testDestinationConnection(session, fields.type, serverCredentials(fields));
        setTested(true);
        setInfo("Connection OK — choose a remote folder and save.");
      } catch (failure) {
        setTested(false);
        setError(failureText(failure, "Connection test failed"));
      }
    });

  const connect = () =>
    run("oauth", async () => {
      if (!fields.nickname.trim()) return setError("Nickname is required");
      const type = fields.type as Pending["type"];
      let payload: Record<string, unknown>;
      try {
        payload = await authorizeDestOAuth(destinationOAuthUrl(session, type, fields.nickname, defaultOAuthFolder));
      } catch (failure) {
        return setError(failureText(failure, "Authorisation failed"));
      } finally {
        markOAuthSessionComplete();
      }
      if (typeof payload.error === "string" && payload.error) return setError(payload.error);
      if (typeof payload.pendingId !== "string" || !payload.pendingId) return setError("Authorisation finished without a destination to save");
      setPending({ id: payload.pendingId, type });
      setInfo(`Connected to ${providerOf(type)}. Choose a folder, or use the default.`);
    });

  const save = () =>
    run("save", async () => {
      if (!fields.nickname.trim()) return setError("Nickname is required");
      try {
        if (fields.type === "email") {
          const checked = emailRecipients(fields.recipients);
          if ("problem" in checked) return setError(checked.problem);
          await createEmailDestination(session, fields.nickname, emailCredentials(fields, checked.recipients));
        } else if (isCloudType(fields.type)) {
          if (!pending) return setError("Connect the account before saving");
          await completeDestinationOAuth(session, pending.id, cloudFolder ?? undefined);
        } else {
          if (!tested) return setError("Test the connection before saving");
          await createServerDestination(session, fields.nickname, fields.type, serverCredentials(fields), fields.remoteFolder.trim() || "/");
        }
      } catch (failure) {
        return setError(failureText(failure, "Could not create destination"));
      }
      onCreated();
    });

  const cloud = isCloudType(fields.type);
  const saveLabel = cloud ? (cloudFolder ? "Connect to this folder" : "Connect using the default folder") : "Save destination";
  const canSave = busy === null && (fields.type === "email" || (cloud ? pending !== null : tested));
  return (
    <section class="sync-card sync-add" aria-labelledby="sync-add-title">
      <h3 id="sync-add-title">Add destination</h3>
      <div class="sync-types" role="group" aria-label="Destination type">
        {addTypes.map(([type, label]) => (
          <button key={type} type="button" class={fields.type === type ? "" : "secondary"} aria-pressed={fields.type === type} disabled={busy !== null} onClick={() => chooseType(type)}>
            {label}
          </button>
        ))}
      </div>
      <label class="sync-field">
        Nickname
        <input type="text" placeholder={nicknamePlaceholder(fields.type)} value={fields.nickname} disabled={busy !== null} onInput={(e) => edit({ nickname: e.currentTarget.value })} />
      </label>
      {isServerType(fields.type) ? <ServerFields fields={fields} disabled={busy !== null} edit={edit} /> : null}
      {fields.type === "email" ? <EmailFields fields={fields} disabled={busy !== null} edit={edit} /> : null}
      {cloud ? (
        <>
          <p class="notice">
            After you authorise, you can browse your {providerOf(fields.type)} folders. Leave the selection empty to use <strong>{defaultOAuthFolder}</strong>.
          </p>
          {pending ? <DestinationFolderPicker session={session} pendingId={pending.id} selected={cloudFolder} onSelect={setCloudFolder} /> : null}
        </>
      ) : null}
      {error ? <p class="form-error" role="alert">{error}</p> : null}
      {info ? <p class="sync-info" role="status">{info}</p> : null}
      <div class="sync-actions">
        <button type="button" class="secondary" disabled={busy !== null} onClick={onCancel}>
          Cancel
        </button>
        {isServerType(fields.type) ? (
          <button type="button" class="secondary" disabled={busy !== null} onClick={() => void test()}>
            {busy === "test" ? "Testing…" : "Test connection"}
          </button>
        ) : null}
        {cloud && !pending ? (
          <button type="button" disabled={busy !== null} onClick={() => void connect()}>
            {busy === "oauth" ? "Waiting for authorisation…" : `Connect ${providerOf(fields.type)}`}
          </button>
        ) : null}
        {!cloud || pending ? (
          <button type="button" disabled={!canSave} onClick={() => void save()}>
            {busy === "save" ? "Saving…" : saveLabel}
          </button>
        ) : null}
      </div>
    </section>
  );
}
