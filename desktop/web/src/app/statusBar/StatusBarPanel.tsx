// The status-bar window's one screen: transfers, watches, tethering and the account's usage.
import { useEffect, useId, useRef } from "preact/hooks";
import { ProgressBar } from "../a11y/ProgressBar";
import { panelScanMeter, quotaFailedText, quotaMeters, scansFailedText, usageShown } from "../usageMeters";
import {
  activeRowFigures,
  activeRowProgress,
  activeRowStatus,
  hasActivity,
  lastSegment,
  moreQueuedText,
  summaryLine,
  tetherModeText,
  tetherPortText,
  tetherReceivedText,
  waitingRowStatus,
  watchDetail,
} from "./panelText";
import { noValue } from "../noValue";
import type { PanelStore, WatchKind } from "./panelStore";
import "./statusBar.css";

function Bar({ label, valueText, percent, over = false }: { label: string; valueText: string; percent: number; over?: boolean }) {
  return <ProgressBar class={over ? "sb-bar sb-bar-over" : "sb-bar"} fillClass="sb-bar-fill" label={label} valueText={valueText} percent={percent} />;
}

// One watched folder with its "Edit" and "Stop"; each button is named with the watch it acts
// on ("Edit Shoot"), as the rows repeat them.
function WatchRow(props: { name: string; detail: string; stopping?: boolean; onEdit(): void; onStop(): void }) {
  const id = useId();
  return (
    <li class="sb-row">
      <span class="sb-name" id={`${id}-watch`}>{props.name}</span>
      <span class="sb-detail">{props.detail}</span>
      <span class="sb-actions">
        <button type="button" id={`${id}-edit`} aria-labelledby={`${id}-edit ${id}-watch`} onClick={props.onEdit}>Edit</button>
        <button type="button" id={`${id}-stop`} aria-labelledby={`${id}-stop ${id}-watch`} disabled={props.stopping} onClick={props.onStop}>
          {props.stopping ? "Stopping\u2026" : "Stop"}
        </button>
      </span>
    </li>
  );
}

function Transfers({ store }: { store: PanelStore }) {
  const snapshot = store.snapshot.value;
  if (!hasActivity(snapshot)) return <p class="sb-empty">Nothing is uploading or downloading.</p>;
  const more = moreQueuedText(snapshot);
  const listed = snapshot.active.length + snapshot.waiting.length;
  return (
    <>
      <p class="sb-summary">{summaryLine(snapshot)}</p>
      <ul class="sb-rows">
        {snapshot.active.map((row) => (
          <li class="sb-row" key={`a:${row.id}`} data-transfer={row.id}>
            <span class="sb-name">{row.name}</span>
            <span class="sb-detail">{activeRowStatus(row)}</span>
            <Bar label={row.name} valueText={activeRowFigures(row) ?? activeRowStatus(row)} percent={activeRowProgress(row)} />
          </li>
        ))}
        {snapshot.waiting.map((row) => (
          <li class="sb-row" key={`w:${row.id}`} data-transfer={row.id}>
            <span class="sb-name">{row.name}</span>
            <span class="sb-detail">{waitingRowStatus(row)}</span>
          </li>
        ))}
      </ul>
      {listed === 0 && <p class="sb-note">Waiting for the next file to start.</p>}
      {more && <p class="sb-note">{more}</p>}
    </>
  );
}

function AutoWatchRow({ store, kind, title, folder }: { store: PanelStore; kind: WatchKind; title: string; folder: string }) {
  return <WatchRow name={title} detail={folder} onEdit={() => void store.editAutoWatch(kind)} onStop={() => void store.stopAutoWatch(kind)} />;
}

function Watches({ store }: { store: PanelStore }) {
  const read = store.watches.value;
  const list = read?.watches ?? [];
  const settings = store.settings.value;
  const nowSeconds = Math.floor(store.now() / 1000);
  const download = settings?.watching && settings.watchFolder ? settings.watchFolder : null;
  const upload = settings?.uploading && settings.uploadLocalFolder ? settings.uploadLocalFolder : null;
  const unread = read === null ? <p class="sb-empty">{noValue}</p> : null;
  if (list.length === 0 && !download && !upload) return unread ?? <p class="sb-empty">No folders are being watched.</p>;
  const stopping = store.stopping.value;
  return (
    <>
      {unread}
      <ul class="sb-rows">
        {list.map((watch) => (
          <WatchRow
            key={watch.path}
            name={lastSegment(watch.path)}
            detail={watchDetail(watch, nowSeconds)}
            stopping={stopping.has(watch.path)}
            onEdit={() => void store.editFinderWatch(watch.path)}
            onStop={() => void store.stopFinderWatch(watch.path)}
          />
        ))}
        {download && <AutoWatchRow store={store} kind="download" title="Auto-download" folder={download} />}
        {upload && <AutoWatchRow store={store} kind="upload" title="Auto-upload" folder={upload} />}
      </ul>
    </>
  );
}

function Tethering({ store }: { store: PanelStore }) {
  const status = store.tether.value;
  if (status === "unread") {
    return (
      <section class="sb-section" aria-label="Tethering">
        <h2>Tethering</h2>
        <p class="sb-detail">{noValue}</p>
      </section>
    );
  }
  if (!status?.running) return null;
  return (
    <section class="sb-section" aria-label="Tethering">
      <h2>Tethering</h2>
      <p class="sb-line">
        <span class="sb-name">{tetherModeText(status.mode)}</span> <span class="sb-detail">{tetherPortText(status)}</span>
      </p>
      <p class="sb-detail">{tetherReceivedText(status)}</p>
    </section>
  );
}

function Account({ store }: { store: PanelStore }) {
  if (!store.signedIn.value) return <p class="sb-empty">Sign in to see storage, download, and AI scan usage.</p>;
  const quota = store.quota.value;
  const meters = quota.value ? quotaMeters(quota.value, "Downloads") : [];
  const quotaShown = usageShown(quota);
  const scansShown = usageShown(store.scans.value);
  return (
    <>
      {quotaShown === "value" && (
        <>
          {meters.map((meter) => (
            <div class="sb-meter" key={meter.label} title={meter.tooltip}>
              <span class="sb-name">{meter.label}</span> <span class="sb-detail">{meter.text}</span>
              <Bar label={meter.label} valueText={meter.valueText} percent={meter.percent} over={meter.over} />
            </div>
          ))}
          {meters.length === 1 && <p class="sb-note">This plan does not limit monthly downloads.</p>}
        </>
      )}
      {quotaShown === "failed" && <p class="sb-note">{quotaFailedText}</p>}
      {quotaShown === "loading" && <p class="sb-note">Loading usage\u2026</p>}
      {scansShown === "value" && <ScanMeter store={store} />}
      {scansShown === "failed" && <p class="sb-note">{scansFailedText}</p>}
      {scansShown === "loading" && <p class="sb-note">Loading AI scan usage\u2026</p>}
    </>
  );
}

function ScanMeter({ store }: { store: PanelStore }) {
  const usage = store.scans.value.value;
  if (!usage) return null;
  const meter = panelScanMeter(usage);
  return (
    <div class="sb-meter" title={meter.tooltip}>
      <span class="sb-name">AI scans</span> <span class="sb-detail">{meter.label}</span>
      {meter.percent !== null && <Bar label="AI scans" valueText={meter.label} percent={meter.percent} over={meter.over} />}
      {meter.period && <p class="sb-note">{meter.period}</p>}
    </div>
  );
}

// Keyboard focus inside the panel holds an alert's hiding, as the pointer resting on it does.
function useFocusInside(store: PanelStore) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => {
    const panel = ref.current;
    if (!panel) return;
    const focusIn = () => store.setFocusInside(true);
    const focusOut = (event: FocusEvent) => store.setFocusInside(panel.contains(event.relatedTarget as Node | null));
    panel.addEventListener("focusin", focusIn);
    panel.addEventListener("focusout", focusOut);
    return () => {
      panel.removeEventListener("focusin", focusIn);
      panel.removeEventListener("focusout", focusOut);
    };
  }, [store]);
  return ref;
}

export function StatusBarPanel({ store }: { store: PanelStore }) {
  const ref = useFocusInside(store);
  useEffect(() => {
    const stop = store.start();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") void store.hide();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      stop();
      window.removeEventListener("keydown", onKey);
    };
  }, [store]);
  const alert = store.alert.value;
  return (
    <main ref={ref} class="status-panel" onMouseEnter={() => store.setHovering(true)} onMouseLeave={() => store.setHovering(false)}>
      <header class="sb-header">
        <h1>Ferry Lane</h1>
      </header>
      {alert && (
        <div class="sb-alert" role="alert">
          <strong>{alert.title}</strong>
          {alert.body && <p>{alert.body}</p>}
          <button type="button" onClick={store.dismissAlert}>Dismiss</button>
        </div>
      )}
      <section class="sb-section" aria-label="Uploads and downloads">
        <h2>Uploads and downloads</h2>
        <Transfers store={store} />
      </section>
      <section class="sb-section" aria-label="Watch folders">
        <h2>Watch folders</h2>
        <Watches store={store} />
      </section>
      <Tethering store={store} />
      <section class="sb-section" aria-label="Account">
        <h2>Account</h2>
        <Account store={store} />
      </section>
      <button type="button" class="sb-open" onClick={() => void store.openMainWindow()}>Open Ferry Lane</button>
    </main>
  );
}
