// Renders the status-bar panel into the page of the `status-bar` window.
import { render } from "preact";
import { createPanelStore, type PanelDeps } from "./panelStore";
import { shellPanelDeps } from "./panelServices";
import { StatusBarPanel } from "./StatusBarPanel";

export function mountStatusBar(host: HTMLElement, deps: PanelDeps = shellPanelDeps()): () => void {
  const store = createPanelStore(deps);
  render(<StatusBarPanel store={store} />, host);
  return () => render(null, host);
}
