// The plain port as a forward proxy, exercised by curl as a real proxy client: the service's
// hosts by name on the standard port reach the service; every other host is refused.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { startTestService } from "../client.mjs";
import { acceptsTunnel, tunnelTarget } from "../lib/tunnel.mjs";

const run = promisify(execFile);
let service;
let folder;

before(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-tunnel-test-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
});

after(async () => {
  await service.stop();
  await rm(folder, { recursive: true, force: true });
});

// curl's exit status, the reply's status code and the proxy's answer to CONNECT (each 000 when
// none arrived).
async function curlThroughProxy(url, extra = []) {
  const args = ["-s", "-o", "/dev/null", "-w", "%{http_code} %{http_connect}", "--max-time", "10", "--noproxy", "",
    "--proxy", `http://127.0.0.1:${service.http}`, "--cacert", join(folder, "ca.pem"), ...extra, url];
  try {
    const { stdout } = await run("curl", args, { env: { PATH: process.env.PATH } });
    const [status, connect] = stdout.split(" ");
    return { exit: 0, status, connect };
  } catch (error) {
    const [status, connect] = String(error.stdout).split(" ");
    return { exit: error.code, status, connect };
  }
}

test("service hosts on the standard ports reach the service through the proxy", async () => {
  for (const url of ["https://app.ferrylane.localhost/api/desktop/release", "http://app.ferrylane.localhost/api/desktop/release"]) {
    const reply = await curlThroughProxy(url);
    assert.equal(reply.exit, 0, url);
    assert.notEqual(reply.status, "000", url);
  }
});

test("a tunnel to any other host or port is refused", async () => {
  for (const url of ["https://example.com/", "https://app.ferrylane.localhost:8443/"]) {
    const reply = await curlThroughProxy(url);
    // The proxy itself says no; a proxy that let the tunnel through to nothing would answer 200.
    assert.equal(reply.connect, "403", url);
    assert.notEqual(reply.exit, 0, url);
  }
});

test("tunnel targets", () => {
  const cases = [
    ["app.ferrylane.localhost:443", true],
    ["SIGNIN.localhost:443", true],
    ["f000.objects.localhost:80", true],
    ["app.ferrylane.localhost:22", false],
    ["example.com:443", false],
    ["127.0.0.2:443", false],
    ["app.ferrylane.localhost", false],
    ["app.ferrylane.localhost:443/extra", false],
    ["", false],
  ];
  for (const [authority, accepted] of cases) assert.equal(acceptsTunnel(tunnelTarget(authority)), accepted, authority);
});
