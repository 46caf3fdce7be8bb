// A signed-in main window of its own in Debian's Chromium, over the loopback host and the test
// service, with a test-only page script of the web interface bundled and added to it.
import { join } from "node:path";
import { mainWindowPage, signInAsDemo } from "./harness.mjs";
import { bundleTestEntry } from "./test_page_bundle.mjs";

// closers gets what ends the host and the browser; console lines of `logKind` are printed.
// calls: "socket" carries the page's calls over the loopback host's WebSocket (benchmarks).
export async function signedInTestPage({ hostPath, browserPath, folder, service, entry, closers, env = {}, logKind = "warning", calls = "post" }) {
  // The page's security policy allows only its own scripts; the test script is added inline.
  const { host, page, open } = await mainWindowPage({
    hostPath, browserPath, folder: join(folder, "app"), service, closers, env, contextOptions: { bypassCSP: true } });
  page.on("console", (message) => message.type() === logKind && console.log(`# page: ${message.text()}`));
  await open(calls === "socket" ? "&calls=socket" : "");
  await signInAsDemo(page);
  await page.addScriptTag({ content: await bundleTestEntry(entry) });
  return { host, page };
}
