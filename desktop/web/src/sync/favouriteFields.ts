// The template fields a user keeps as favourites, stored by the sync service.
import { apiFetch, apiHeaders } from "../app/api";
import { cleanFavouriteFields, defaultFavouriteFields } from "../viewer/templateFields";
import { firstText, syncApiBase, type SyncSession } from "./syncRequest";

const favouritesUrl = () => `${syncApiBase()}/template-field-favourites`;

/** The favourites, cleaned; the defaults on any failure. */
export async function loadFavouriteFields(session: SyncSession): Promise<string[]> {
  try {
    const response = await apiFetch(favouritesUrl(), { headers: apiHeaders(session) });
    if (!response.ok) return [...defaultFavouriteFields];
    const reply = JSON.parse(await response.text()) as { favourites?: unknown };
    return cleanFavouriteFields(reply?.favourites);
  } catch {
    return [...defaultFavouriteFields];
  }
}

function replyOf(text: string): Record<string, unknown> {
  try {
    const value = JSON.parse(text) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export async function saveFavouriteFields(session: SyncSession, favourites: readonly string[]): Promise<string[]> {
  const sent = cleanFavouriteFields(favourites);
  const response = await apiFetch(favouritesUrl(), {
    method: "PUT",
    headers: apiHeaders(session, true),
    body: JSON.stringify({ favourites: sent }),
  });
  const reply = replyOf(await response.text());
  if (!response.ok) throw new Error(firstText(reply, ["message"]) ?? `Failed to save favourites (${response.status})`);
  return cleanFavouriteFields(Array.isArray(reply.favourites) ? reply.favourites : sent);
}
