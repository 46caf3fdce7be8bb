#!/usr/bin/env node
// Checks a release build: the program and the web bundle it embeds name the release hosts of
// the build settings, and none of the development and test hosts, the test certificate
// authority or the development proxy.
//
//   node scripts/check-release-build.mjs RELEASE_BUILD_DIR
//
// Exits 0 when the build is clean, 1 with one line per finding, 77 when there is no release
// build to check (`make test` builds it first), except under CI, where that is a failure too.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const build = process.argv[2];
const program = join(build ?? "", "desktop", "ferrylane-desktop");
const bundle = join(build ?? "", "desktop", "web", "dist");
if (!build || !existsSync(program) || !existsSync(bundle)) {
  // Under CI `make test` has built it, so a missing one is a failure there, not a skip.
  const ci = process.env.CI === "true";
  console.log(`${ci ? "FAILED" : "SKIPPED"}: no release build at ${build} (make test builds one)`);
  process.exit(ci ? 1 : 77);
}

const settings = JSON.parse(readFileSync(join(here, "..", "settings", "settings.json"), "utf8"));

// Every host a profile names, in its URLs, host lists and fetch-scope patterns.
function hostsOf(profile) {
  const hosts = new Set();
  const add = (text) => {
    const match = /^(?:[a-z]+:\/\/)?(?:\*\.)?([a-z0-9.-]+\.[a-z0-9-]+)(?:[/:?#]|$)/i.exec(text);
    if (match && !match[1].includes("{")) hosts.add(match[1].toLowerCase());
  };
  for (const value of Object.values(profile)) for (const text of [value].flat()) if (typeof text === "string") add(text);
  return hosts;
}

const devHosts = [...hostsOf(settings.dev)].filter((host) => host === "localhost" || host.endsWith(".localhost"));
const releaseHosts = [settings.release.serviceDomain, new URL(settings.release.apiBase).host, new URL(settings.release.signInApiDomain).host];
const devOnly = [
  ...devHosts,
  settings.dev.testCertificateAuthority.replace("{buildDir}/", ""), // the test CA's place in a build
  "FERRYLANE_SERVICE_PROXY", // the development proxy and its certificate
  "FERRYLANE_SERVICE_CERTIFICATE",
];

function files(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const findings = [];
const bundleFiles = files(bundle).filter((path) => /\.(js|css|html)$/.test(path));
const bundleText = bundleFiles.map((path) => readFileSync(path, "latin1")).join("\n");
const programBytes = readFileSync(program);
for (const [what, holds] of [
  ["program", (text) => programBytes.includes(Buffer.from(text, "latin1"))],
  ["web bundle", (text) => bundleText.includes(text)],
]) {
  for (const host of releaseHosts) if (!holds(host)) findings.push(`the ${what} does not name the release host ${host}`);
  for (const text of devOnly) if (holds(text)) findings.push(`the ${what} holds ${text}, which only development and test builds may`);
}
if (devHosts.length < 5) findings.push(`the development hosts could not be read from the settings (${devHosts.join(", ")})`);
for (const finding of findings) console.log(finding);
console.log(findings.length === 0 ? `release build clean: ${devHosts.length} development hosts absent` : "");
process.exit(findings.length === 0 ? 0 : 1);
