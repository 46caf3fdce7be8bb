// The caption service's library calls: groups and their members, people and their reference
// faces, face detection, shorthand code replacements, team lists and service images.
import {
  api,
  bodyFirst,
  CaptionServiceError,
  failureOf,
  list,
  objectOrNull,
  pathId,
  readReply,
  requireKey,
  requireSuccess,
  send,
  serviceApiBase,
  statusFirst,
  workerFirst,
  type CaptionSession,
  type Reply,
} from "./captionRequests";

const tooLargeText = "Image too large for server processing — try a smaller photo";
const rosterHeaders = { "X-Caption-Dev-Features": "1" };

/** The service's caption web page: the API base without a final "web" segment, then "/caption". */
export function captionWebPageUrl(): string {
  return `${serviceApiBase().replace(/\/web\/?$/, "")}/caption`;
}

export async function loadFaceLibraryPeople(session: CaptionSession, query = ""): Promise<Reply[]> {
  const q = query.trim();
  const url = q ? `${api("/people")}?q=${encodeURIComponent(q)}` : api("/people");
  return list((await statusFirst(await send(session, url), "Failed to load face library ({status})")).people);
}

/** Never fails for an answered request, so typing works without the service's codes. */
export async function loadCodeReplacements(session: CaptionSession): Promise<Reply[]> {
  const response = await workerFirst(session, "/code-replacements");
  if (!response.ok) return [];
  const reply = await readReply(response).catch(() => ({}) as Reply);
  return list(reply.replacements);
}

export async function loadCaptionGroups(session: CaptionSession): Promise<Reply[]> {
  return list((await statusFirst(await send(session, api("/groups")), "Failed to load groups ({status})")).groups);
}

export async function createCaptionGroup(session: CaptionSession, name: string): Promise<Reply> {
  const response = await send(session, api("/groups"), { method: "POST", json: { name: name.trim() } });
  const fallback = "Create group failed ({status})";
  return requireKey(await bodyFirst(response, fallback), "group", fallback, response.status).group as Reply;
}

export async function loadGroupMembers(session: CaptionSession, id: string): Promise<{ group: Reply; supportsNationality: boolean; members: Reply[] }> {
  const response = await send(session, api(`/groups/${pathId(id)}/members`));
  const fallback = "Load group members failed ({status})";
  const reply = requireKey(await bodyFirst(response, fallback), "group", fallback, response.status);
  return { group: reply.group as Reply, supportsNationality: reply.supportsNationality === true, members: list(reply.members) };
}

export async function saveGroupMembers(session: CaptionSession, id: string, body: Reply): Promise<void> {
  const response = await send(session, api(`/groups/${pathId(id)}/members`), { method: "PUT", json: body });
  const fallback = "Save group members failed ({status})";
  requireSuccess(await bodyFirst(response, fallback), fallback, response.status);
}

export async function deleteCaptionGroup(session: CaptionSession, id: string, deletePeople = false): Promise<void> {
  const response = await send(session, api(`/groups/${pathId(id)}`), { method: "DELETE", json: { deletePeople } });
  await bodyFirst(response, "Delete group failed ({status})");
}

export interface PersonUpdate {
  personName: string;
  groupIds?: string[];
  namePrefix?: string;
  nameSuffix?: string;
  recognitionNumber?: string | null;
}

export async function updateLibraryPerson(session: CaptionSession, person: PersonUpdate): Promise<void> {
  const body: Reply = { personName: person.personName, groupIds: person.groupIds ?? [], namePrefix: person.namePrefix ?? "", nameSuffix: person.nameSuffix ?? "" };
  if (person.recognitionNumber != null) body.recognitionNumber = person.recognitionNumber;
  await bodyFirst(await send(session, api("/people"), { method: "PUT", json: body }), "Update person failed ({status})");
}

/** The bytes of an image of the service, such as a reference thumbnail or a preview. */
export async function fetchServiceImage(session: CaptionSession, path: string): Promise<Uint8Array> {
  const response = await send(session, `${serviceApiBase()}${path.startsWith("/") ? path : `/${path}`}`);
  if (!response.ok) throw new CaptionServiceError(`Image fetch failed (${response.status})`, undefined, response.status);
  const withBytes = response as { arrayBuffer?: () => Promise<ArrayBuffer> };
  if (typeof withBytes.arrayBuffer === "function") return new Uint8Array(await withBytes.arrayBuffer());
  return new TextEncoder().encode(await response.text());
}

export interface DetectRequest {
  imageBase64: string;
  activeGroupIds?: string[];
  minFaceSizePercent?: unknown;
  minFaceSharpness?: unknown;
  maxFacesPerImage?: unknown;
  useCustomLibrary?: boolean;
  useCelebrityLibrary?: boolean;
  libraryPriority?: string;
  matchDocumentText?: boolean;
}

export interface DetectResult {
  faces: Reply[];
  documentText: Reply | null;
}

const asNumber = (value: unknown): number => {
  const n = Number(value);
  return typeof value !== "boolean" && value !== null && value !== "" && Number.isFinite(n) ? n : 0;
};

export async function detectFaces(session: CaptionSession, request: DetectRequest): Promise<DetectResult> {
  const wantsText = request.matchDocumentText === true;
  const body: Reply = {
    imageBase64: request.imageBase64,
    activeGroupIds: request.activeGroupIds ?? [],
    minFaceSizePercent: asNumber(request.minFaceSizePercent),
    minFaceSharpness: asNumber(request.minFaceSharpness),
    maxFacesPerImage: asNumber(request.maxFacesPerImage),
    useCustomLibrary: request.useCustomLibrary ?? true,
    useCelebrityLibrary: request.useCelebrityLibrary ?? false,
    libraryPriority: request.libraryPriority === "celebrity_first" ? "celebrity_first" : "custom_first",
  };
  if (wantsText) body.matchDocumentText = true;
  const response = await send(session, api("/faces/detect"), { method: "POST", json: body });
  const reply = await readReply(response).catch((error: unknown) => {
    if (response.status === 503) throw new CaptionServiceError(tooLargeText, undefined, 503);
    throw error;
  });
  const documentText = wantsText ? objectOrNull(reply.documentText) ?? { detectionCount: 0, overlays: [] } : null;
  if (response.ok) return { faces: list(reply.faces), documentText };
  const message = failureOf(reply, "Face detection failed ({status})", response.status).message;
  // Finding nobody is an answer, not a failure.
  if (/no faces detected/i.test(message)) return { faces: [], documentText };
  if (response.status === 503) throw new CaptionServiceError(tooLargeText, undefined, 503);
  throw new CaptionServiceError(message, undefined, response.status);
}

export interface LibraryFace {
  personName: string;
  imageBase64: string;
  namePrefix?: string;
  nameSuffix?: string;
  groupIds?: string[];
  matchConfidence?: number;
  recognitionNumber?: string;
  nationality?: string;
}

export async function addLibraryFace(session: CaptionSession, face: LibraryFace): Promise<void> {
  const body: Reply = {
    personName: face.personName.trim(),
    imageBase64: face.imageBase64,
    namePrefix: face.namePrefix ?? "",
    nameSuffix: face.nameSuffix ?? "",
    groupIds: face.groupIds ?? [],
  };
  if (face.matchConfidence !== undefined) body.matchConfidence = face.matchConfidence;
  if (face.recognitionNumber?.trim()) body.recognitionNumber = face.recognitionNumber.trim();
  if (face.nationality?.trim()) body.nationality = face.nationality.trim();
  const response = await send(session, api("/faces"), { method: "POST", json: body });
  if (response.status === 503) throw new CaptionServiceError(tooLargeText, undefined, 503);
  const fallback = "Add face failed ({status})";
  requireSuccess(await bodyFirst(response, fallback), fallback, response.status);
}

export async function deleteLibraryFace(session: CaptionSession, id: string): Promise<void> {
  const response = await send(session, api(`/faces/${pathId(id)}`), { method: "DELETE" });
  const fallback = "Delete face failed ({status})";
  requireSuccess(await bodyFirst(response, fallback), fallback, response.status);
}

export async function parseTeamList(session: CaptionSession, input: { fileName: string; text?: string; imageBase64?: string }): Promise<{ teams: Reply[]; warnings: unknown[] }> {
  const body: Reply = { fileName: input.fileName };
  if (input.text !== undefined) body.text = input.text;
  if (input.imageBase64 !== undefined) body.imageBase64 = input.imageBase64;
  const response = await send(session, api("/roster/parse"), { method: "POST", json: body, headers: rosterHeaders });
  const reply = await bodyFirst(response, "Could not parse team list ({status})");
  return { teams: list(reply.teams), warnings: list(reply.warnings) };
}

export async function importTeamList(session: CaptionSession, body: Reply): Promise<Reply> {
  const response = await send(session, api("/roster/import"), { method: "POST", json: body, headers: rosterHeaders });
  const fallback = "Could not import team list ({status})";
  return requireSuccess(await bodyFirst(response, fallback), fallback, response.status);
}
