import { startPage } from "./app/pageStart";
import "./app/styles.css";

const host = document.getElementById("root");
if (host) void startPage(host);
