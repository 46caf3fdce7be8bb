import { defineConfig } from "vitest/config";

// The build lands where the C++ build asks (FL_WEB_OUT, its own binary folder, so that builds
// of different settings profiles never share one), else in desktop/dist.
export default defineConfig({
  base: "./",
  build: {
    outDir: process.env.FL_WEB_OUT ?? "../dist",
    emptyOutDir: true,
    sourcemap: false,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
