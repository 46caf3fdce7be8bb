// Bundles a test-only entry of the web interface (one IIFE script) with the interface's own
// Vite, so a browser test can add it to a page of the built interface. The app's build never
// contains these entries.
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const webDir = join(dirname(fileURLToPath(import.meta.url)), "../../desktop/web");

export async function bundleTestEntry(entry) {
  const vite = await import(pathToFileURL(join(webDir, "node_modules/vite/dist/node/index.js")).href);
  const outputs = await vite.build({
    root: webDir,
    configFile: false,
    logLevel: "error",
    build: {
      write: false,
      minify: false,
      emptyOutDir: false,
      lib: { entry: join(webDir, entry), formats: ["iife"], name: "testPage", fileName: () => "test-page.js" },
    },
  });
  const chunks = (Array.isArray(outputs) ? outputs : [outputs]).flatMap((out) => out.output);
  const script = chunks.find((item) => item.type === "chunk");
  if (!script) throw new Error(`bundling ${entry} gave no script`);
  return script.code;
}
