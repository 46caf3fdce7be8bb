// The Tethering page: its heading and the "Configure" and "Activity" tabs. Activity is the
// running-transfer monitor and opens only while something runs.
import { useState } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import { ActivityMonitor } from "../storage/ActivityMonitor";
import type { WatchActivityView } from "../storage/WatchActivityView";
import type { WatchFailure } from "../storage/watchFailure";
import type { LastTether } from "./tetherSession";
import { TetherSetup, type TetherSetupProps } from "./TetherSetup";

type Tab = "configure" | "activity";

export interface TetherPanelProps extends Pick<TetherSetupProps, "confirm" | "writeClipboard"> {
  settings: AppSettings;
  active: boolean;
  downloadCount: number;
  uploadCount: number;
  watchActivity: WatchActivityView;
  lastTether: LastTether | null;
  tetherCount: number;
  failures: readonly WatchFailure[];
  onSave(patch: Partial<AppSettings>): Promise<void>;
  onStartTether(settings: AppSettings): Promise<void>;
  onStopTether(): Promise<void>;
  onStopAll(): Promise<void>;
  onClearFailures(ids: string[]): void;
}

const tabs: [Tab, string][] = [
  ["configure", "Configure"],
  ["activity", "Activity"],
];

export function TetherPanel(props: TetherPanelProps) {
  const { settings } = props;
  const [chosen, setChosen] = useState<Tab>("configure");
  const running = settings.watching || settings.uploading || settings.tethering;
  const tab: Tab = chosen === "activity" && running ? "activity" : "configure";
  return (
    <div class="tether-panel">
      <h2>Tethering</h2>
      <p class="muted">Tether a camera over Wi-Fi or Ethernet.</p>
      <div role="tablist" aria-label="Watch mode">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`tether-tab-${id}`}
            aria-selected={tab === id}
            aria-controls={`tether-tabpanel-${id}`}
            disabled={id === "activity" && !running}
            onClick={() => setChosen(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`tether-tabpanel-${tab}`} aria-labelledby={`tether-tab-${tab}`}>
        {tab === "configure" ? (
          <TetherSetup
            settings={settings}
            active={props.active}
            tetherCount={props.tetherCount}
            lastTether={props.lastTether}
            onSave={props.onSave}
            onStartTether={props.onStartTether}
            onStopTether={props.onStopTether}
            confirm={props.confirm}
            writeClipboard={props.writeClipboard}
          />
        ) : (
          <ActivityMonitor
            {...props.watchActivity}
            settings={settings}
            downloadCount={props.downloadCount}
            uploadCount={props.uploadCount}
            tetherCount={props.tetherCount}
            lastTether={props.lastTether}
            failures={props.failures}
            onClearFailures={() => props.onClearFailures(props.failures.map((failure) => failure.id))}
            onStopAll={() => void props.onStopAll().then(() => setChosen("configure"))}
            onEditSettings={() => setChosen("configure")}
          />
        )}
      </div>
    </div>
  );
}
