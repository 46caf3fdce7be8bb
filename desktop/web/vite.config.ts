import { execFileSync } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The build lands where the C++ build asks (FL_WEB_OUT, its own binary folder, so that builds
// of different settings profiles never share one), else in desktop/dist. The build settings
// module is generated into the build folder too (FL_BUILD_DIR, the dev build by default) and
// every "../generated/settings" import is mapped to it: nothing is written into src/.
const here = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(here, process.env.FL_BUILD_DIR ?? "../../build/dev");
const webRoot = join(buildDir, "web-settings");
execFileSync(process.execPath, [
  join(here, "../../settings/generate.mjs"),
  "--profile", process.env.FL_PROFILE ?? "dev",
  "--web-root", webRoot,
  "--build-dir", buildDir,
]);

export default defineConfig({
  base: "./",
  resolve: {
    alias: [{ find: /^(?:\.\.?\/)+generated\/settings(?:\.ts)?$/, replacement: join(webRoot, "generated", "settings.ts") }],
  },
  build: {
    outDir: process.env.FL_WEB_OUT ?? "../dist",
    emptyOutDir: true,
    sourcemap: false,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The mutation runs and the live-service cases take a few seconds on a loaded machine;
    // vitest's 5 s default turned that into failures that were not faults.
    testTimeout: 30_000,
  },
});
