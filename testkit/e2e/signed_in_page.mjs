// A signed-in main window of its own in Debian's Chromium, over the loopback host and the test
// service, with a test-only page script of the web interface bundled and added to it.
import { join } from "node:path";
import { launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost } from "./harness.mjs";
import { bundleTestEntry } from "./test_page_bundle.mjs";

// closers gets what ends the host and the browser; console lines of `logKind` are printed.
// calls: "socket" carries the page's calls over the loopback host's WebSocket (benchmarks).
export async function signedInTestPage({ hostPath, browserPath, folder, service, entry, closers, env = {}, logKind = "warning", calls = "post" }) {
  const host = startLoopbackHost(hostPath, join(folder, "app"), { ...serviceRoute(service), ...env });
  closers.push(() => host.stop());
  const port = await host.port;
  const browser = await launchChromium(browserPath);
  closers.push(() => browser.close());
  // The page's security policy allows only its own scripts; the test script is added inline.
  const context = await browser.newContext({ bypassCSP: true });
  await routeSignInToService(context, service);
  const page = await context.newPage();
  page.on("console", (message) => message.type() === logKind && console.log(`# page: ${message.text()}`));
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main${calls === "socket" ? "&calls=socket" : ""}`);
  await signInAsDemo(page);
  await page.addScriptTag({ content: await bundleTestEntry(entry) });
  return { host, page };
}
