import { startPage } from "./shell/pageStart";
import "./shell/styles.css";

const host = document.getElementById("root");
if (host) void startPage(host);
