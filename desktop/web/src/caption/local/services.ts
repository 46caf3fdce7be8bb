// What the local caption watcher asks of the caption service, Storage and the page: the real
// ones by default, a test's fakes otherwise.
import type { AppSettings } from "../../app/appSettings";
import type { Session } from "../../app/session";
import { uploadFailedAlert } from "../../app/transferAlerts";
import { createStorageFolder, listStorageFolder } from "../../storage/storageFiles";
import { applyLocalCaption, heifAsJpegFile } from "../../viewer/localCaption";
import { storeLocalScanThumb } from "../captionCache";
import { loadAllPendingCaptions, loadCaptionConfig, loadReviewedFirstPage, sendLocalScan, type PendingCaption } from "../captionClient";
import { prepareCaptionImage } from "../captionImage";

export interface LocalCaptionServices {
  loadConfig(session: Session): Promise<{ watchFolder?: unknown }>;
  sendScan(session: Session, scanName: string, image: File): Promise<void>;
  loadPending(session: Session): Promise<PendingCaption[]>;
  loadReviewed(session: Session): Promise<PendingCaption[]>;
  ensureFolder(session: Session, folder: string): Promise<void>;
  listFolder(session: Session, folder: string): Promise<unknown>;
  prepare(file: File, options: { forceEncode?: boolean }): Promise<File>;
  storeThumb(scanName: string, image: File): Promise<unknown>;
  heifAsJpeg(file: File, path: string): Promise<File>;
  applyCaption(session: Session, path: string, values: Record<string, unknown>, settings: AppSettings): Promise<string>;
  alertFailure(name: string, settings: AppSettings, title: string): Promise<void>;
}

export const pageServices: LocalCaptionServices = {
  loadConfig: async (session) => (await loadCaptionConfig(session)).config,
  sendScan: (session, scanName, image) => sendLocalScan(session, scanName, image),
  loadPending: loadAllPendingCaptions,
  loadReviewed: loadReviewedFirstPage,
  ensureFolder: createStorageFolder,
  listFolder: listStorageFolder,
  prepare: prepareCaptionImage,
  storeThumb: storeLocalScanThumb,
  heifAsJpeg: heifAsJpegFile,
  applyCaption: applyLocalCaption,
  alertFailure: (name, settings, title) => uploadFailedAlert(name, settings, title),
};
