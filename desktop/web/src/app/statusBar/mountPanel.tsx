// Renders the status-bar panel into the page of the `status-bar` window.
import { render } from "preact";
import type { KeyValueStore } from "../../shell/keyValueStore";
import { createPanelStore, type PanelDeps } from "./panelStore";
import { shellPanelDeps } from "./panelServices";
import { StatusBarPanel } from "./StatusBarPanel";

// `settings` is the page's store of the shared settings file.
export function mountStatusBar(host: HTMLElement, settings: KeyValueStore, deps: PanelDeps = shellPanelDeps(settings)): () => void {
  const panel = createPanelStore(deps);
  render(<StatusBarPanel store={panel} />, host);
  return () => render(null, host);
}
