// The destination forms' rules: the credentials each type sends, the recipients check, the
// keys an edit sends and the labels of the destination types.
import { isArchiveFolder } from "./folderRules";
import type { DestinationChanges, SyncDestination } from "./syncDestinations";

export type AddType = "ftp" | "sftp" | "email" | "dropbox" | "box";
export type Encryption = "none" | "explicit" | "implicit";

export interface AddFields {
  type: AddType;
  nickname: string;
  host: string;
  port: number | string;
  username: string;
  password: string;
  anonymous: boolean;
  encryption: Encryption;
  remoteFolder: string;
  recipients: string[];
  subject: string;
  message: string;
}

export const initialAddFields = (): AddFields => ({
  type: "ftp",
  nickname: "",
  host: "",
  port: 21,
  username: "",
  password: "",
  anonymous: false,
  encryption: "none",
  remoteFolder: "/",
  recipients: [""],
  subject: "Add Subject",
  message: "Add Message",
});

export const addTypes: readonly [AddType, string][] = [
  ["ftp", "FTP"],
  ["sftp", "SFTP"],
  ["email", "Email"],
  ["dropbox", "Dropbox"],
  ["box", "Box"],
];

const typeLabels: Record<string, string> = { ftp: "FTP", sftp: "SFTP", email: "Email", dropbox: "Dropbox", box: "Box", googledrive: "Google Drive" };
export const typeLabel = (type: string): string => typeLabels[type] ?? type;

export const isCloudType = (type: string): type is "dropbox" | "box" => type === "dropbox" || type === "box";
export const isServerType = (type: string): type is "ftp" | "sftp" => type === "ftp" || type === "sftp";
/** Types whose folders can be listed by the service (the others are typed by name). */
export const hasFolderPicker = (type: string): boolean => isServerType(type) || isCloudType(type);
export const rootLabelOf = (type: string): string => (isServerType(type) ? "/ (server root)" : "/ (account root)");

export function nicknamePlaceholder(type: AddType): string {
  if (type === "email") return "Client notifications";
  if (type === "box") return "Office Box";
  if (type === "dropbox") return "Office Dropbox";
  return "Office FTP";
}

function portOf(port: number | string, fallback: number): number {
  const value = typeof port === "number" ? port : Number(String(port).trim());
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

export function serverCredentials(fields: AddFields): Record<string, unknown> {
  const remotePath = fields.remoteFolder.trim() || "/";
  if (fields.type === "sftp")
    return { host: fields.host.trim(), port: portOf(fields.port, 22), username: fields.username.trim(), password: fields.password, remotePath };
  return {
    host: fields.host.trim(),
    port: portOf(fields.port, 21),
    username: fields.anonymous ? "anonymous" : fields.username.trim(),
    password: fields.anonymous ? "" : fields.password,
    anonymous: fields.anonymous,
    tlsMode: fields.encryption,
    remotePath,
  };
}

/** The test step's problem before any request, or null. */
export function connectionProblem(fields: AddFields): string | null {
  if (!fields.host.trim()) return "Host is required";
  const anonymousFtp = fields.type === "ftp" && fields.anonymous;
  if (!anonymousFtp && (!fields.username.trim() || !fields.password)) return "Username and password are required";
  return null;
}

const addressForm = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The recipients to send, or the problem that stops the save. */
export function emailRecipients(recipients: readonly string[]): { recipients: string[] } | { problem: string } {
  const list = recipients.map((r) => r.trim()).filter((r) => r !== "");
  if (list.length === 0) return { problem: "Enter at least one email recipient" };
  const invalid = list.find((r) => !addressForm.test(r));
  return invalid !== undefined ? { problem: `Invalid email address: ${invalid}` } : { recipients: list };
}

export function emailCredentials(fields: AddFields, recipients: readonly string[]): Record<string, unknown> {
  return { recipients: recipients.join(", "), subject: fields.subject.trim() || "Add Subject", message: fields.message.trim() || "Add Message" };
}

const withoutTrailing = (path: string): string => path.replace(/\/+$/, "") || "/Storage";

export interface EditValues {
  nickname: string;
  remoteFolder: string;
  sourceFolder: string;
}

export function initialEditValues(destination: SyncDestination, watchFolder: string): EditValues {
  return {
    nickname: destination.nickname,
    remoteFolder: destination.remote_folder || "/",
    sourceFolder: destination.source_folder || watchFolder,
  };
}

/** What an edit changed: the keys to send beyond the nickname, which is always sent. */
export function editChanges(destination: SyncDestination, values: EditValues, watchFolder: string): { changed: boolean; changes: DestinationChanges } {
  const start = initialEditValues(destination, watchFolder);
  const changes: DestinationChanges = { nickname: values.nickname.trim() };
  const nameChanged = values.nickname.trim() !== destination.nickname;
  const folderChanged = destination.type !== "email" && values.remoteFolder !== start.remoteFolder;
  const source = withoutTrailing(values.sourceFolder);
  const sourceChanged = source !== withoutTrailing(start.sourceFolder);
  if (folderChanged) changes.remote_folder = values.remoteFolder;
  if (sourceChanged) changes.source_folder = source === withoutTrailing(watchFolder) ? null : source;
  return { changed: nameChanged || folderChanged || sourceChanged, changes };
}

/** The edit save's problem before any request, or null. */
export function editProblem(values: EditValues, changes: DestinationChanges): string | null {
  if (!values.nickname.trim()) return "Nickname cannot be empty";
  if (typeof changes.source_folder === "string" && isArchiveFolder(changes.source_folder)) return "Sent, Failed, and Rejected cannot be used as a source folder.";
  return null;
}

/** A row is live when enabled (the service may send 1) and free of a configuration error. */
export const isEnabled = (d: SyncDestination): boolean => d.enabled === true || d.enabled === 1;
export const hasConfigError = (d: SyncDestination): boolean => d.config_error !== undefined && d.config_error !== null && d.config_error !== false && d.config_error !== "";
export const isLive = (d: SyncDestination): boolean => isEnabled(d) && !hasConfigError(d);
