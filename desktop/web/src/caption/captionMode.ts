// Which AI caption mode is current, and the one-time announcement of a change: this page's own
// switches are announced by their initiator, changes made elsewhere by the next poll.
export type CaptionMode = "web" | "local" | "off";
type SwitchMode = "web" | "local";

export const LOCAL_MODE_TEXT = "Local AI-Caption mode is now active, which means Web AI-Caption mode has been disabled.";
export const WEB_MODE_TEXT = "Web AI-Caption mode is now active, which means Local AI-Caption mode has been disabled.";

let epoch = 0;
let expected: SwitchMode | null = null;
let announced: SwitchMode | null = null;

export const captionModeEpoch = (): number => epoch;
export const bumpCaptionModeEpoch = (): number => ++epoch;

export function expectModeSwitch(mode: SwitchMode): void {
  expected = mode;
}

export function cancelExpectedSwitch(mode: SwitchMode): boolean {
  if (expected !== mode) return false;
  expected = null;
  return true;
}

/** True exactly when the caller should show the text of the mode. */
export function shouldAnnounceMode(mode: SwitchMode): boolean {
  if (expected === mode) {
    expected = null;
    announced = mode;
    return false;
  }
  if (announced === mode) return false;
  announced = mode;
  return true;
}

export function forgetAnnouncedMode(mode: SwitchMode): void {
  if (announced === mode) announced = null;
}

type Flags = { enabled?: unknown; paused?: unknown; localCaptionActive?: unknown } | null | undefined;

export const isWebCaptionRunning = (config: Flags): boolean => !!config && config.enabled === true && config.paused !== true && config.localCaptionActive !== true;

export const captionModeOf = (config: Flags): CaptionMode => (config?.localCaptionActive === true ? "local" : isWebCaptionRunning(config) ? "web" : "off");
