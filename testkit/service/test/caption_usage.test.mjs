// The caption usage record the header and the panel ask for twice a minute.
import assert from "node:assert/strict";
import { request } from "node:http";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";
import { DEMO_EMAIL, LOGIN_CODE } from "../routes/accounts.mjs";

let service;
before(async () => (service = await startTestService()));
after(() => service.stop());

function send(host, path, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port: service.http, path, method, headers: { host, "content-type": "application/json", ...headers } }, (res) => {
      const parts = [];
      res.on("data", (chunk) => parts.push(chunk));
      res.on("end", () => resolve({ status: res.statusCode, json: JSON.parse(Buffer.concat(parts).toString("utf8") || "null") }));
    });
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

async function demoAccessToken() {
  const login = await send("signin.localhost", "/auth/passwordless/login", { method: "POST", headers: { "x-api-key": "k" }, body: { email: DEMO_EMAIL, passwordlessToken: LOGIN_CODE } });
  const session = await send("app.ferrylane.localhost", "/api/auth/autodownload-session", { method: "POST", body: { memberstackToken: login.json.data.tokens.accessToken } });
  return session.json.sftpgo.accessToken;
}

test("the demo account's usage is its plan's record with the period's end; strangers are refused", async () => {
  const authorization = `Bearer ${await demoAccessToken()}`;
  const usage = await send("app.ferrylane.localhost", "/api/caption/usage", { headers: { authorization } });
  assert.equal(usage.status, 200);
  assert.deepEqual([usage.json.usage.count, usage.json.usage.includedMonthly, usage.json.usage.planAccess.hasAccess], [12, 100, true]);
  assert.ok(new Date(usage.json.usage.periodEnd).getTime() > Date.now());
  assert.equal((await send("app.ferrylane.localhost", "/api/caption/end-trial", { method: "POST", headers: { authorization }, body: {} })).status, 200);
  assert.equal((await send("app.ferrylane.localhost", "/api/caption/usage", { headers: { authorization: "Bearer at_forged" } })).status, 401);
});
