// Creating a gallery or a ZIP download link: the storage share first, then its record on the
// service; a record that cannot be saved takes its storage share away again.
import type { Session } from "../app/session";
import { directSession } from "../storage/directStorage";
import { customLinkProblem, slugifyCustomLink } from "./customLink";
import { findNewShareId, shareIdFromAnswer } from "./shareIds";
import { expiryOf, type CreatedShare, type DownloadLinkOptions, type ShareOptions } from "./shareOptions";
import {
  deleteStorageShare,
  isAiCaptionPlan,
  loadAiPlanKey,
  saveShareRecord,
  setSharePassword,
  shareLinkUrl,
  sharesRequest,
  warmShareFiles,
  zipLinkUrl,
} from "./shareService";
import { serviceUrl } from "../storage/serviceCalls";

const planText =
  "Selfie search and text search need an active Basic, Pro, or Advanced AI Caption plan, or an Enterprise, Team, or Teams BYOS plan.";

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : "");

// A gate password: 32 hexadecimal characters.
const newGatePassword = (): string => crypto.randomUUID().replace(/-/g, "");

function withText(record: Record<string, unknown>, key: string, text: string): Record<string, unknown> {
  const trimmed = text.trim();
  return trimmed ? { ...record, [key]: trimmed } : record;
}

async function createStorageShare(session: Session, share: Record<string, unknown>, failure: (status: number) => string) {
  const answer = await sharesRequest(session, "shares", "POST", JSON.stringify(share));
  if (answer.status < 200 || answer.status > 299) throw new Error(answer.body || failure(answer.status));
  return answer;
}

function gallerySettings(options: ShareOptions): Record<string, unknown> {
  const settings: Record<string, unknown> = {
    showFilenames: options.showFilenames,
    showIPTC: options.showIPTC,
    allowDownloads: options.allowDownloads,
    allowUploads: options.allowUploads,
    allowAutoDownload: options.allowDownloads && options.allowAutoDownload,
    thumbnailSize: options.thumbnailSize,
    proofing: options.proofing,
  };
  if (options.selfieSearch)
    settings.selfieSearch = withText({ enabled: true, access: options.selfieAccess }, "description", options.selfieDescription);
  if (options.textSearch) settings.textSearch = { enabled: true };
  return settings;
}

interface GalleryPlan {
  session: Session;
  folder: string;
  options: ShareOptions;
  name: string;
  id: string;
  expiresAt: number | undefined;
  gatePassword: string | null;
}

function galleryRecord(plan: GalleryPlan, extra: Record<string, unknown>): Record<string, unknown> {
  const { session, folder, options, id } = plan;
  const record = withText({ name: plan.name }, "description", options.description);
  return {
    ...record,
    filePaths: [folder],
    fileItems: [],
    hasPassword: false,
    scope: 1,
    ...(plan.expiresAt === undefined ? {} : { expiresAt: plan.expiresAt }),
    layout: options.layout,
    settings: gallerySettings(options),
    asSingleZip: false,
    isDynamic: true,
    dynamicFolderPath: folder,
    sftpgoShareId: id,
    serverUrl: session.serverUrl,
    username: session.username,
    paths: [folder],
    url: serviceUrl(`/share/${encodeURIComponent(id)}`),
    ...(plan.gatePassword ? { sftpgoGatePassword: plan.gatePassword } : {}),
    ...extra,
  };
}

// Saves the record, falling back to an automatic link when the custom one is refused.
async function saveGalleryRecord(plan: GalleryPlan, slug: string | null, notes: string[]): Promise<string> {
  try {
    return (await saveShareRecord(plan.session, plan.id, galleryRecord(plan, slug ? { customSlug: slug } : {}))).customPath;
  } catch (error) {
    if (!slug) {
      await deleteStorageShare(plan.session, plan.id);
      throw error;
    }
    try {
      const saved = await saveShareRecord(plan.session, plan.id, galleryRecord(plan, {}));
      notes.push(`${messageOf(error) || "That custom link was not saved."} The gallery was saved with an automatic link.`);
      return saved.customPath;
    } catch (second) {
      await deleteStorageShare(plan.session, plan.id);
      throw second;
    }
  }
}

async function protectGallery(plan: GalleryPlan, password: string, notes: string[]): Promise<void> {
  try {
    await setSharePassword(plan.session, plan.id, password);
  } catch (error) {
    notes.push(`${messageOf(error) || "The password was not saved."} The gallery was saved without a password.`);
    return;
  }
  try {
    await saveShareRecord(plan.session, plan.id, galleryRecord(plan, { hasPassword: true }));
  } catch (error) {
    notes.push(`${messageOf(error) || "The gallery record was not updated."} The password was saved, but the gallery is not marked as protected.`);
  }
}

export async function createGalleryShare(signedIn: Session, folder: string, options: ShareOptions): Promise<CreatedShare> {
  const session = await directSession(signedIn);
  const name = options.name.trim();
  if (!name) throw new Error("Enter a share name.");
  const slug = options.customLink.trim() ? slugifyCustomLink(options.customLink) : null;
  if (slug !== null) {
    const problem = customLinkProblem(slug, session.username);
    if (problem) throw new Error(problem);
  }
  const searches = options.selfieSearch || options.textSearch;
  if (searches && !isAiCaptionPlan(await loadAiPlanKey(session))) throw new Error(planText);

  // A typed password protects the service's gallery page only; the storage share behind it,
  // whose id is in the automatic link, is gated too so that it cannot be downloaded around it.
  const gated = (options.selfieSearch && options.selfieAccess === "matches-only") || options.password !== "";
  const gatePassword = gated ? newGatePassword() : null;
  const startedAt = Date.now();
  const expiresAt = expiryOf(options.expiration, startedAt);
  const share = {
    ...withText({ name }, "description", options.description),
    scope: options.allowUploads ? 3 : 1,
    paths: [folder],
    ...(expiresAt === undefined ? {} : { expires_at: expiresAt }),
    ...(gatePassword ? { password: gatePassword } : {}),
  };
  const answer = await createStorageShare(session, share, (status) => `Could not create the gallery (${status}).`);
  const id = shareIdFromAnswer(answer) || (await findNewShareId(session, name, folder, startedAt));
  if (!id) throw new Error("The gallery was created but its link could not be read. It was not attached to an older gallery.");

  const plan: GalleryPlan = { session, folder, options, name, id, expiresAt, gatePassword };
  const notes: string[] = [];
  const customPath = await saveGalleryRecord(plan, slug, notes);
  const url = shareLinkUrl(id, customPath);
  if (options.password !== "") await protectGallery(plan, options.password, notes);
  if (searches) warmShareFiles(session, id);
  return { url, note: notes.length ? notes.join(" ") : null };
}

export async function createDownloadLink(signedIn: Session, folder: string, options: DownloadLinkOptions): Promise<CreatedShare> {
  const session = await directSession(signedIn);
  const name = options.name.trim();
  if (!name) throw new Error("Enter a share name.");
  const startedAt = Date.now();
  const expiresAt = expiryOf(options.expiration, startedAt);
  const share = {
    ...withText({ name }, "description", options.description),
    scope: 1,
    paths: [folder],
    ...(expiresAt === undefined ? {} : { expires_at: expiresAt }),
    ...(options.maxDownloads ? { max_tokens: options.maxDownloads } : {}),
  };
  const answer = await createStorageShare(session, share, (status) => `Could not create the download link (${status}).`);
  const id = shareIdFromAnswer(answer) || (await findNewShareId(session, name, folder, startedAt));
  if (!id) throw new Error("The download link was created but its address could not be read.");

  const url = zipLinkUrl(session, id);
  const record = {
    ...withText({ name }, "description", options.description),
    filePaths: [folder],
    fileItems: [],
    scope: 1,
    ...(expiresAt === undefined ? {} : { expiresAt }),
    layout: "grid",
    settings: { showFilenames: true, showIPTC: false },
    asSingleZip: true,
    sftpgoShareId: id,
    serverUrl: session.serverUrl,
    username: session.username,
    paths: [folder],
    url,
  };
  try {
    await saveShareRecord(session, id, record);
  } catch (error) {
    await deleteStorageShare(session, id);
    throw error;
  }
  return { url, note: null };
}
