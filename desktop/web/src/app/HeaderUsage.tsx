// The usage part of the main window's header: the quota meters, the AI scan button and the
// free-allowance dialog. The main window hands in the signed-in session and the loaders.
import type { RefObject } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { ModalDialog } from "./a11y/ModalDialog";
import { ProgressBar } from "./a11y/ProgressBar";
import * as build from "../generated/settings";
import type { CaptionUsage } from "./scanUsage";
import { failureText } from "./failureText";
import {
  headerScanMeter,
  quotaFailedText,
  quotaMeters,
  scansFailedText,
  usageShown,
  type QuotaRecord,
  type UsageSession,
  type UsageSlot,
} from "./usageMeters";
import "./headerUsage.css";

export const usageRefreshMs = 60_000;
export const trialPromptKey = "caption-trial-allowance-prompted";

export interface HeaderUsageServices {
  fetchQuota(session: UsageSession): Promise<QuotaRecord | null>;
  loadCaptionUsage(session: UsageSession): Promise<CaptionUsage | null>;
  /** Asks the caption service to end the trial; rejects with {message, code}. */
  startPaidPlan(session: UsageSession): Promise<unknown>;
  openLink(url: string): void;
}

export interface HeaderUsageProps extends HeaderUsageServices {
  session: UsageSession & { memberId?: string };
}

const emptySlot = <T,>(): UsageSlot<T> => ({ value: null, failed: false, loadedAt: null });

// Loads at once and every minute, and again whenever the member, token, user or server changes.
// A failed load is kept as such, so that the meter shows it rather than the last numbers.
function usePeriodic<T>(load: () => Promise<T | null>, keys: unknown[]): [UsageSlot<T>, () => void] {
  const [slot, setSlot] = useState<UsageSlot<T>>(emptySlot);
  const [tick, setTick] = useState(0);
  const loadRef = useRef(load);
  loadRef.current = load;
  useEffect(() => {
    let live = true;
    const run = () =>
      loadRef.current().then(
        (value) => live && setSlot({ value, failed: false, loadedAt: Date.now() }),
        () => live && setSlot((last) => ({ value: last.value, failed: true, loadedAt: Date.now() })),
      );
    void run();
    const timer = setInterval(run, usageRefreshMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [...keys, tick]);
  return [slot, () => setTick((t) => t + 1)];
}

function TrialDialog({ usage, onClose, onStarted, props, meterButton }: { usage: CaptionUsage; onClose(): void; onStarted(): void; props: HeaderUsageProps; meterButton: RefObject<HTMLButtonElement | null> }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ text: string; needsCard: boolean } | null>(null);
  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      await props.startPaidPlan(props.session);
      onStarted();
    } catch (failure) {
      const code = (failure as { code?: unknown } | null)?.code;
      setError({ text: failureText(failure, "Could not start the paid plan."), needsCard: code === "payment_method_required" });
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog class="usage-dialog" data={{ "data-usage-dialog": "" }} heading="Free allowance used" onClose={onClose} returnFocus={meterButton}>
      <p>{`You have reached the end of your free allowance of ${Math.max(0, Math.round(usage.includedMonthly))} AI Caption scans. Scanning is paused until your paid subscription starts.`}</p>
      <p>Starting the paid plan ends the free trial and charges the card on file.</p>
      {error && <p class="usage-error" role="alert">{error.text}</p>}
      <div class="usage-buttons">
        <button type="button" disabled={busy} onClick={() => void start()}>{busy ? "Starting paid plan\u2026" : "Start paid plan now"}</button>
        {error?.needsCard && <button type="button" onClick={() => props.openLink(build.profilePageUrl)}>Add a card</button>}
        <button type="button" onClick={onClose}>Close</button>
      </div>
    </ModalDialog>
  );
}

export function HeaderUsage(props: HeaderUsageProps) {
  const { session } = props;
  const keys = [session.memberId, session.accessToken, session.username, session.serverUrl];
  const [quotaSlot] = usePeriodic(() => props.fetchQuota(session), keys);
  const [usageSlot, reloadUsage] = usePeriodic(() => props.loadCaptionUsage(session), keys);
  // Nothing shows before the first load; after a failed refresh, its failure text.
  const quota = usageShown(quotaSlot) === "value" ? quotaSlot.value : null;
  const usage = usageShown(usageSlot) === "value" ? usageSlot.value : null;
  const [dialog, setDialog] = useState(false);
  const meterButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!usage?.trialAllowanceReached) return;
    try {
      if (sessionStorage.getItem(trialPromptKey) === "1") return;
      sessionStorage.setItem(trialPromptKey, "1");
    } catch {
      // Without session storage the dialog still shows once for this component.
    }
    setDialog(true);
  }, [usage?.trialAllowanceReached]);

  const meter = usage ? headerScanMeter(usage) : null;
  return (
    <div class="header-usage" data-header-usage="">
      {quota &&
        quotaMeters(quota).map((m) => (
          <div class={m.over ? "usage-meter usage-over" : "usage-meter"} key={m.id} data-meter={m.id} title={m.tooltip}>
            <span class="usage-label">{m.label}</span>
            <span class="usage-text">{m.text}</span>
            <ProgressBar class="usage-bar" label={m.label} valueText={m.valueText} percent={m.percent} />
          </div>
        ))}
      {quotaSlot.failed && <span class="usage-failed" data-meter-failed="quota">{quotaFailedText}</span>}
      {usageSlot.failed && <span class="usage-failed" data-meter-failed="scans">{scansFailedText}</span>}
      {usage && meter && meter.gated && (
        <button type="button" class="usage-locked" data-meter="scans" title={meter.tooltip} onClick={() => props.openLink(usage.planAccess.upgradeUrl || build.profilePageUrl)}>
          {meter.label}
        </button>
      )}
      {usage && meter && !meter.gated && (
        <button ref={meterButton} type="button" class={meter.over ? "usage-meter usage-over" : "usage-meter"} data-meter="scans" title={meter.tooltip} onClick={() => setDialog(usage.trialAllowanceReached)}>
          <span class="usage-label">AI scans</span>
          <span class="usage-text">{meter.label}</span>
          {meter.percent !== null && <span class="usage-bar" aria-hidden="true"><span style={{ width: `${meter.percent}%` }} /></span>}
          {meter.period && <span class="usage-period">{meter.period}</span>}
        </button>
      )}
      {dialog && usage && (
        <TrialDialog
          usage={usage}
          props={props}
          meterButton={meterButton}
          onClose={() => setDialog(false)}
          onStarted={() => {
            setDialog(false);
            reloadUsage();
          }}
        />
      )}
    </div>
  );
}
