#!/usr/bin/env node
// Turns settings/settings.json into the C++ header and the TypeScript module that the
// back end and the web interface compile against, for one build profile.
//
//   node settings/generate.mjs --profile dev|test|release [--hpp FILE] [--web-root DIR] [--build-dir DIR]
//
// "test" builds use the "dev" values. "{buildDir}" inside a value becomes --build-dir.
// --web-root names a folder of the build: it gets generated/settings.ts, which the web
// interface imports as "../generated/settings" (Vite maps it there), and a tsconfig.json that
// type-checks the interface against it. Nothing is ever written into the source tree, so builds
// of different profiles side by side never bundle each other's hosts.
import { readFileSync, writeFileSync, mkdirSync, renameSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    if (!key.startsWith("--") || i + 1 >= argv.length) throw new Error(`bad argument: ${key}`);
    args[key.slice(2)] = argv[i + 1];
  }
  return args;
}

const snake = (name) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
const cppString = (text) => JSON.stringify(text); // JSON escapes are valid C++ escapes for this text

function cppValue(name, value) {
  if (typeof value === "boolean") return `inline constexpr bool ${name} = ${value};`;
  if (typeof value === "string") return `inline constexpr std::string_view ${name} = ${cppString(value)};`;
  if (Array.isArray(value)) {
    const items = value.map(cppString).join(", ");
    return `inline constexpr std::array<std::string_view, ${value.length}> ${name} = {${items}};`;
  }
  throw new Error(`unsupported setting type for ${name}`);
}

function header(values, profile) {
  const lines = Object.entries(values).map(([key, value]) => cppValue(snake(key), value));
  return [
    "// Generated from settings/settings.json; do not edit.",
    "#pragma once",
    "#include <array>",
    "#include <string_view>",
    "",
    "namespace fl::settings {",
    `inline constexpr std::string_view profile = ${cppString(profile)};`,
    ...lines,
    "}  // namespace fl::settings",
    "",
  ].join("\n");
}

function typescript(values, profile) {
  const lines = Object.entries(values).map(
    ([key, value]) => `export const ${key} = ${JSON.stringify(value)} as const;`,
  );
  return [
    "// Generated from settings/settings.json; do not edit.",
    `export const profile = ${JSON.stringify(profile)} as const;`,
    ...lines,
    "",
  ].join("\n");
}

function writeIfChanged(file, text) {
  let old = null;
  try {
    old = readFileSync(file, "utf8");
  } catch {
    // missing: written below
  }
  if (old === text) return;
  mkdirSync(dirname(file), { recursive: true });
  const temp = join(dirname(file), `.${Math.random().toString(16).slice(2)}.tmp`);
  writeFileSync(temp, text, { flag: "wx" });
  renameSync(temp, file);
}

const args = parseArgs(process.argv.slice(2));
const profile = args.profile ?? "dev";
if (!["dev", "test", "release"].includes(profile)) throw new Error(`unknown profile ${profile}`);
const here = dirname(fileURLToPath(import.meta.url));
const all = JSON.parse(readFileSync(join(here, "settings.json"), "utf8"));
const source = all[profile === "release" ? "release" : "dev"];
const buildDir = resolve(args["build-dir"] ?? ".");
// A release build trusts only the system store, so it never carries a CA override.
const values = {
  testCertificateAuthority: "",
  ...Object.fromEntries(
    Object.entries(source).map(([k, v]) => [
      k,
      typeof v === "string" ? v.replaceAll("{buildDir}", buildDir) : v,
    ]),
  ),
  developmentBuild: profile !== "release",
};
if (args.hpp) writeIfChanged(args.hpp, header(values, profile));
if (args["web-root"]) {
  const root = resolve(args["web-root"]);
  const web = join(here, "..", "desktop", "web");
  writeIfChanged(join(root, "generated", "settings.ts"), typescript(values, profile));
  const config = {
    extends: join(web, "tsconfig.json"),
    compilerOptions: { rootDirs: [join(web, "src"), root], typeRoots: [join(web, "node_modules", "@types")] },
    include: [join(web, "src"), join(web, "vite.config.ts"), join(root, "generated")],
  };
  writeIfChanged(join(root, "tsconfig.json"), `${JSON.stringify(config, null, 2)}\n`);
}
