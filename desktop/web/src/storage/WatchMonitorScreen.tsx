// The watch workspace's activity view over the main window's state: the running watches, their
// failures, and stopping them all.
import { useServices } from "../app/appContext";
import { ActivityMonitor } from "./ActivityMonitor";
import { useWatchActivityView } from "./WatchActivityView";

export function WatchMonitorScreen({ visible, onEditSettings }: { visible: boolean; onEditSettings(): void }) {
  const { app } = useServices();
  const view = useWatchActivityView(app.watch, app.session.value, visible);
  return (
    <div class="watch-monitor-screen">
      <h2>Activity</h2>
      <ActivityMonitor
        {...view}
        settings={app.settings.value}
        downloadCount={app.downloadCount.value}
        uploadCount={app.uploadCount.value}
        tetherCount={0}
        lastTether={null}
        failures={app.watch.failures.value}
        onClearFailures={() => app.watch.clearFailures()}
        onStopAll={() => void app.stopAll()}
        onEditSettings={onEditSettings}
      />
    </div>
  );
}
