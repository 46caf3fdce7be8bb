// Names and addresses the sync client builds without asking the service.
import { serviceUrl } from "../storage/serviceCalls";
import { syncApiBase, type SyncSession } from "./syncRequest";

export const defaultOAuthFolder = "Ferry Lane Sync";

const slug = (text: string): string =>
  text
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40);

function hostLabel(serverUrl: string): string {
  try {
    return slug(new URL(serverUrl).hostname.split(".")[0] ?? "") || "server";
  } catch {
    return "server";
  }
}

/** The technical name a new destination gets: type, user, storage host label and nickname. */
export function remoteNameFor(session: Pick<SyncSession, "username" | "serverUrl">, type: string, nickname: string): string {
  return [type, slug(session.username), hostLabel(session.serverUrl), slug(nickname) || "dest"].join("-");
}

/** The address opened in the sign-in pop-up to connect a cloud destination; never fetched. */
export function destinationOAuthUrl(session: Pick<SyncSession, "username" | "serverUrl">, type: string, nickname: string, folder = defaultOAuthFolder): string {
  const query = new URLSearchParams({
    nickname: nickname.trim(),
    username: session.username,
    folder,
    serverUrl: session.serverUrl.replace(/\/+$/, ""),
  });
  return `${syncApiBase()}/oauth/${encodeURIComponent(type)}?${query.toString().replace(/\+/g, "%20")}`;
}

/** The service's own sync page, beside (not under) the "/web" part of the API base. */
export function syncWebPageUrl(): string {
  return `${serviceUrl("").replace(/\/web\/?$/, "")}/sync`;
}
