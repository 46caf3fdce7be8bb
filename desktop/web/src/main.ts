import { renderRoot } from "./shell/root";

const host = document.getElementById("app");
if (host) renderRoot(host);
