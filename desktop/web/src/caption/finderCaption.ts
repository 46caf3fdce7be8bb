// The Finder's two caption requests in the main window: files sent for cloud caption, and a
// folder made the cloud watch folder (alone, or with the sync source for "both").
import { loadCaptionConfig, saveCaptionConfig, scanSendResultText, sendPathsForCloudCaption } from "./captionClient";
import type { CaptionSession } from "./captionRequests";
import { defaultReviewedDestination, sameAsWatchFolder } from "./configRules";

export interface SendNotice {
  id: number;
  text: string;
  queued: number;
  failed: boolean;
}

const messageOr = (error: unknown, fallback: string): string => (error instanceof Error && error.message) || fallback;

export const signInToSendText = "Sign in to ferry lane to AI Caption.";

let notices = 0;

/** The notice for files sent from the Finder; null when there was nothing to send. */
export async function sendFinderFilesForCaption(session: CaptionSession | null, paths: unknown, api = { sendPathsForCloudCaption }): Promise<SendNotice | null> {
  const trimmed = (Array.isArray(paths) ? paths : []).filter((p): p is string => typeof p === "string").map((p) => p.trim()).filter(Boolean);
  if (trimmed.length === 0) return null;
  if (!session) return { id: ++notices, text: signInToSendText, queued: 0, failed: true };
  try {
    const result = await api.sendPathsForCloudCaption(session, trimmed);
    return { id: ++notices, text: scanSendResultText(result), queued: result.queued, failed: false };
  } catch (error) {
    return { id: ++notices, text: messageOr(error, "Could not send those files."), queued: 0, failed: true };
  }
}

/** Makes the folder the service's cloud watch folder; answers an error text, or null on success. */
export async function setCloudWatchFolder(session: CaptionSession, folder: string, api = { loadCaptionConfig, saveCaptionConfig }): Promise<string | null> {
  try {
    const { config } = await api.loadCaptionConfig(session);
    const dest = config.reviewedDestinationFolder;
    const reviewedDestinationFolder = sameAsWatchFolder(dest, folder) ? defaultReviewedDestination(dest, folder) : typeof dest === "string" && dest ? dest : null;
    await api.saveCaptionConfig(session, { watchFolder: folder, reviewedDestinationFolder, desktopLocalWatch: false });
    return null;
  } catch (error) {
    return messageOr(error, "Could not set the cloud watch folder.");
  }
}

export interface PageChoice {
  sentences: string[];
}

export const choicePageQuestion = "Which page do you want to open?";
