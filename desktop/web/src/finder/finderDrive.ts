// The main window's control of the Finder drive: the macOS version gate, the first-run question
// that asks to allow the app in Finder, and keeping the drive's running state in step with the
// `finderDrive` setting. Every outside service comes in through the deps, so the logic runs in
// Node against fakes.
import type { AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";

export interface FinderDriveSupport {
  supported: boolean;
  version: string;
}

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

/** `macos_finder_drive_support`; a failure counts as supported. */
export async function finderDriveSupport(invoke: Invoke): Promise<FinderDriveSupport> {
  try {
    const reply = await invoke<Partial<FinderDriveSupport>>("macos_finder_drive_support");
    return { supported: reply?.supported !== false, version: typeof reply?.version === "string" ? reply.version : "" };
  } catch {
    return { supported: true, version: "" };
  }
}

export const updateMacosTitle = "Update macOS";

export function macosVersionText(version: string): string {
  const running = version.trim() ? `This Mac is running macOS ${version.trim()}.` : "This Mac is running an older version of macOS.";
  return `Ferry Lane needs Finder, and Finder needs macOS 13 or later. ${running} Update macOS before the app will work.`;
}

export interface VersionGateDeps {
  invoke: Invoke;
  warn(message: string, title: string): Promise<unknown>;
}

/** None when this Mac can host the drive; else the warning is shown and its text returned. */
export async function checkMacosVersion(deps: VersionGateDeps): Promise<string | null> {
  const support = await finderDriveSupport(deps.invoke);
  if (support.supported) return null;
  const text = macosVersionText(support.version);
  await deps.warn(text, updateMacosTitle).catch(() => undefined);
  return text;
}

export const finderRequiredTitle = "Finder is required";
export const finderRequiredText = "Ferry Lane needs Finder. The app will not function properly until Ferry Lane is allowed in Finder.";
export const finderDeclinedText =
  "Without Finder, Ferry Lane will not function properly. Allow it so you can choose folders and browse your storage.";

export interface FinderQuestionDeps {
  /** A two-button warning; true for "Allow in Finder". */
  ask(message: string, title: string, okLabel: string, cancelLabel: string): Promise<boolean>;
  warn(message: string, title: string): Promise<unknown>;
  save(patch: Partial<AppSettings>): Promise<AppSettings>;
}

/** The first-run question, asked at most once per page; the new settings when it saved some. */
export function createFinderQuestion(deps: FinderQuestionDeps) {
  let asked = false;
  const allow = () => deps.ask(finderRequiredText, finderRequiredTitle, "Allow in Finder", "Not now").catch(() => false);
  return async function askForFinder(settings: AppSettings): Promise<AppSettings | null> {
    if (asked || settings.finderDriveAsked) return null;
    asked = true;
    if (settings.finderDrive) return deps.save({ finderDriveAsked: true });
    let allowed = await allow();
    if (!allowed) {
      await deps.warn(finderDeclinedText, finderRequiredTitle).catch(() => undefined);
      allowed = await allow();
    }
    return allowed ? deps.save({ finderDrive: true, finderDriveAsked: true }) : null;
  };
}

export interface FinderDriveReport {
  error: string | null;
  message: string | null;
}

export interface FinderDriveDeps {
  invoke: Invoke;
  /** The session with direct storage credentials (it may renew them, or fail). */
  directSession(session: Session): Promise<Session>;
  planKey(session: Session): Promise<string | null>;
  appApiBase: string;
}

export const addFailedText = "Could not add Ferry Lane to Finder.";

function failureText(error: unknown): string {
  if (typeof error === "string" && error.trim()) return error;
  if (error instanceof Error && error.message.trim()) return error.message;
  return addFailedText;
}

/** Starts and stops the drive as the setting wants; only the newest run reports. */
export function createFinderDriveControl(deps: FinderDriveDeps) {
  let sequence = 0;
  let wanted = false;

  const stopFinderDrive = (): Promise<void> => deps.invoke("stop_file_provider").then(() => undefined, () => undefined);

  async function start(session: Session): Promise<string | null> {
    const direct = await deps.directSession(session);
    const planKey = await deps.planKey(direct);
    const reply = await deps.invoke<{ message?: unknown }>("start_file_provider", {
      serverUrl: direct.serverUrl,
      apiKey: direct.directApiKey || null,
      accessToken: direct.directJwt || null,
      appToken: direct.accessToken,
      username: direct.username,
      appApiBase: deps.appApiBase,
      planKey,
    });
    return typeof reply?.message === "string" ? reply.message : null;
  }

  async function syncFinderDrive(session: Session, want: boolean): Promise<FinderDriveReport | null> {
    const run = ++sequence;
    wanted = want;
    if (!want) {
      await stopFinderDrive();
      return null;
    }
    try {
      const message = await start(session);
      if (run !== sequence) return null;
      if (!wanted) {
        await stopFinderDrive();
        return null;
      }
      return { error: null, message };
    } catch (error) {
      if (run !== sequence || !wanted) return null;
      return { error: failureText(error), message: null };
    }
  }

  return { syncFinderDrive, stopFinderDrive };
}
export type FinderDriveControl = ReturnType<typeof createFinderDriveControl>;
