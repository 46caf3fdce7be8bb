// The type-specific fields of the add-destination form: a server's address and sign-in, and
// an e-mail destination's recipients, subject and message.
import * as build from "../generated/settings";
import type { AddFields, Encryption } from "./destinationRules";

export interface FieldsProps {
  fields: AddFields;
  disabled: boolean;
  // Server edits that change what a connection test proved clear the tested mark.
  edit(patch: Partial<AddFields>, clearsTested?: boolean): void;
}

export function ServerFields({ fields, disabled, edit }: FieldsProps) {
  const ftp = fields.type === "ftp";
  return (
    <>
      <label class="sync-field">
        Host
        <input type="text" placeholder="ftp.example.com" value={fields.host} disabled={disabled} onInput={(e) => edit({ host: e.currentTarget.value }, true)} />
      </label>
      <label class="sync-field">
        Port
        <input type="number" value={String(fields.port)} disabled={disabled} onInput={(e) => edit({ port: e.currentTarget.value }, true)} />
      </label>
      {ftp ? (
        <>
          <label class="sync-field">
            Encryption
            <select value={fields.encryption} disabled={disabled} onChange={(e) => edit({ encryption: e.currentTarget.value as Encryption }, true)}>
              <option value="none">None (plain FTP)</option>
              <option value="explicit">Explicit FTPS</option>
              <option value="implicit">Implicit FTPS</option>
            </select>
          </label>
          <label class="sync-check">
            <input type="checkbox" checked={fields.anonymous} disabled={disabled} onChange={(e) => edit({ anonymous: e.currentTarget.checked }, true)} />
            Anonymous login
          </label>
        </>
      ) : null}
      {ftp && fields.anonymous ? null : (
        <>
          <label class="sync-field">
            Username
            <input type="text" autocomplete="off" value={fields.username} disabled={disabled} onInput={(e) => edit({ username: e.currentTarget.value }, true)} />
          </label>
          <label class="sync-field">
            Password
            <input type="password" autocomplete="off" value={fields.password} disabled={disabled} onInput={(e) => edit({ password: e.currentTarget.value }, true)} />
          </label>
        </>
      )}
      <label class="sync-field">
        Remote folder
        <input type="text" placeholder="/" value={fields.remoteFolder} disabled={disabled} onInput={(e) => edit({ remoteFolder: e.currentTarget.value })} />
      </label>
    </>
  );
}

export function EmailFields({ fields, disabled, edit }: FieldsProps) {
  const setRecipient = (index: number, value: string) => edit({ recipients: fields.recipients.map((r, i) => (i === index ? value : r)) });
  return (
    <>
      <h4>Email Notification Settings</h4>
      <p class="notice">
        <strong>How it works:</strong> One email will be sent per file from <strong>{build.syncNoReplySender}</strong>. The first address is the
        primary recipient; additional addresses are added to BCC (hidden from each other).
      </p>
      <fieldset class="sync-recipients">
        <legend>Email Recipients</legend>
        <p class="notice">
          Enter all email addresses that should receive notifications. The first email will be the primary recipient, additional emails will be added
          to BCC.
        </p>
        {fields.recipients.map((recipient, index) => (
          <div class="sync-recipient" key={index}>
            <input
              type="email"
              aria-label={`Recipient ${index + 1}`}
              placeholder="name@example.com"
              value={recipient}
              disabled={disabled}
              onInput={(e) => setRecipient(index, e.currentTarget.value)}
            />
            {fields.recipients.length > 1 ? (
              <button
                type="button"
                class="secondary"
                title="Remove this email"
                aria-label={`Remove recipient ${index + 1}`}
                disabled={disabled}
                onClick={() => edit({ recipients: fields.recipients.filter((_, i) => i !== index) })}
              >
                ×
              </button>
            ) : null}
          </div>
        ))}
        <button type="button" class="secondary" disabled={disabled} onClick={() => edit({ recipients: [...fields.recipients, ""] })}>
          Add Another Email Address
        </button>
      </fieldset>
      <label class="sync-field">
        Subject
        <input type="text" value={fields.subject} disabled={disabled} onInput={(e) => edit({ subject: e.currentTarget.value })} />
      </label>
      <label class="sync-field">
        Message
        <textarea rows={6} value={fields.message} disabled={disabled} onInput={(e) => edit({ message: e.currentTarget.value })} />
      </label>
      <p class="notice">
        <strong>File Size Limit:</strong> Files larger than 10 MB will not be attached to emails. The file will still be synced, but only file details
        will be sent via email.
      </p>
      <p class="notice">
        <strong>Important:</strong> Email notifications currently only work for files uploaded directly to the root folder (/) via FTP/SFTP or the
        uploader.
      </p>
    </>
  );
}
