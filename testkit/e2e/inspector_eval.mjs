// Evaluates an expression in one page of the real application through WebKit's remote
// inspector, which the web views offer when the app runs with WEBKIT_INSPECTOR_HTTP_SERVER set.
// Real-window tests use it to act as the page's own code would; the app needs nothing for it.
//
//   node inspector_eval.mjs HOST:PORT WINDOW EXPRESSION
//
// WINDOW is "main", "status-bar", "finder-watch" or "finder-share" (told apart by the globals the
// windows' start scripts set). Prints the
// expression's value as JSON; a promise is awaited. Exits 1 with the reason when it fails.
import { createRequire } from "node:module";

const require = createRequire(new URL("../../desktop/web/package.json", import.meta.url));
const WebSocket = require("ws");
const [server, which, expression] = process.argv.slice(2);

// The inspector's target list is an HTML page whose buttons name each page's socket.
async function pageSockets() {
  const html = await (await fetch(`http://${server}/`)).text();
  return [...html.matchAll(/\/socket\/(\d+\/\d+)\/WebPage/g)].map((m) => `ws://${server}/socket/${m[1]}/WebPage`);
}

// One page's inspector connection; run(method, params) answers through the page target.
function connect(url) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    const waiting = new Map();
    let nextId = 1;
    let target = null;
    const run = (method, params) =>
      new Promise((done, fail) => {
        const id = nextId++;
        waiting.set(id, { done, fail });
        socket.send(JSON.stringify({ id: 0, method: "Target.sendMessageToTarget", params: { targetId: target, message: JSON.stringify({ id, method, params }) } }));
      });
    socket.on("message", (data) => {
      const message = JSON.parse(data);
      if (message.method === "Target.targetCreated" && !target) {
        target = message.params.targetInfo.targetId;
        resolve({ run, close: () => socket.close() });
      } else if (message.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(message.params.message);
        const call = waiting.get(inner.id);
        if (!call) return;
        waiting.delete(inner.id);
        if (inner.error) call.fail(new Error(inner.error.message));
        else call.done(inner.result);
      }
    });
    socket.on("error", reject);
  });
}

async function evaluate(page, text) {
  const first = await page.run("Runtime.evaluate", { expression: text, returnByValue: false });
  if (first.wasThrown) throw new Error(first.result.description ?? "the expression threw");
  const settled =
    first.result.subtype === "promise" || first.result.className === "Promise"
      ? await page.run("Runtime.awaitPromise", { promiseObjectId: first.result.objectId, returnByValue: true })
      : await page.run("Runtime.callFunctionOn", { objectId: first.result.objectId, functionDeclaration: "function () { return this; }", returnByValue: true }).catch(() => ({ result: first.result }));
  if (settled.wasThrown) throw new Error(settled.result.description ?? "the promise was rejected");
  return settled.result.value ?? null;
}

try {
  for (const url of await pageSockets()) {
    const page = await connect(url);
    const kind = await evaluate(
      page,
      "window.__statusBar === true ? 'status-bar' : window.__finderWatchNotifications === true ? 'finder-watch' : " +
        "window.__tetherStage === true ? 'tether-stage' : window.__tetherPreview === true ? 'tether-preview' : " +
        "typeof window.__finderSharePath === 'string' && window.__finderSharePath.trim() ? 'finder-share' : " +
        "location.protocol === 'ferrylane:' ? 'main' : 'other'",
    );
    if (kind === which) {
      console.log(JSON.stringify(await evaluate(page, expression)));
      page.close();
      process.exit(0);
    }
    page.close();
  }
  throw new Error(`no ${which} page among the inspector's targets`);
} catch (error) {
  console.error(`inspector_eval: ${error.message}`);
  process.exit(1);
}
