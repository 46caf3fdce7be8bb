// What the Share Folder window collects for a gallery and for a ZIP download link.
export interface ProofingOptions {
  enabled: boolean;
  allowApprovals: boolean;
  allowRatings: boolean;
  allowNotes: boolean;
}

export interface ShareOptions {
  name: string;
  description: string;
  customLink: string;
  expiration: string; // "never" or a number of hours
  password: string;
  layout: string;
  thumbnailSize: string;
  showFilenames: boolean;
  showIPTC: boolean;
  allowDownloads: boolean;
  allowUploads: boolean;
  allowAutoDownload: boolean;
  proofing: ProofingOptions;
  selfieSearch: boolean;
  selfieAccess: "browse" | "matches-only";
  selfieDescription: string;
  textSearch: boolean;
}

export interface DownloadLinkOptions {
  name: string;
  description: string;
  expiration: string;
  maxDownloads: number | null;
}

export interface CreatedShare {
  url: string;
  note: string | null;
}

/** Unix milliseconds `expiration` hours after `now`, or none for "never". */
export function expiryOf(expiration: string, now: number): number | undefined {
  const hours = Number(expiration);
  return expiration === "never" || !Number.isFinite(hours) || hours <= 0 ? undefined : now + hours * 3_600_000;
}
