// The setup screen's view of the Mac's ports and of the running session: ports at once and
// every 3 s, the status at once and every 800 ms while tethering, camera events in between.
// Everything stops while the page is not shown.
import { useEffect, useState } from "preact/hooks";
import { listen } from "../shell/ipc";
import { mergeCameraEvent, type TetherMode } from "./setupView";
import { listTetherInterfaces, tetherFtpStatus, type TetherInterface, type TetherStatus } from "./tetherCalls";

export const interfacesEveryMs = 3000;
export const statusEveryMs = 800;

function every(ms: number, tick: () => void): () => void {
  tick();
  const timer = setInterval(tick, ms);
  return () => clearInterval(timer);
}

export function useTetherPolling(active: boolean, tethering: boolean, mode: TetherMode) {
  const [interfaces, setInterfaces] = useState<TetherInterface[]>([]);
  const [status, setStatus] = useState<TetherStatus | null>(null);

  useEffect(() => {
    if (!active) return;
    let live = true;
    const stop = every(interfacesEveryMs, () =>
      void listTetherInterfaces().then(
        (list) => live && setInterfaces(list),
        () => live && setInterfaces([]),
      ),
    );
    return () => ((live = false), stop());
  }, [active, tethering, mode]);

  useEffect(() => {
    if (!active || !tethering) {
      setStatus(null);
      return;
    }
    let live = true;
    const stop = every(statusEveryMs, () =>
      void tetherFtpStatus().then(
        (next) => live && setStatus(next),
        () => live && setStatus(null),
      ),
    );
    const listening = listen("tether-camera", (event) => live && setStatus((previous) => mergeCameraEvent(previous, event.payload, mode)));
    return () => {
      live = false;
      stop();
      void listening.then((unlisten) => unlisten(), () => undefined);
    };
  }, [active, tethering, mode]);

  return { interfaces, status };
}
