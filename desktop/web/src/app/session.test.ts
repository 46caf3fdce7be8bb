import { describe, expect, it, vi } from "vitest";
import { apiErrorText, apiFetch, apiHeaders, parseApiJson, type ApiResponse, type ApiTransport } from "./api";
import { createSessionKeeper, lostConnectionText, normalizeExpiry, PlanRequiredError, SessionInvalidatedError, type Session } from "./session";

const now = 1_700_000_000_000;

function reply(status: number, text: string): ApiResponse {
  return { status, ok: status >= 200 && status < 300, statusText: "", text: async () => text };
}

function transport(answers: Array<ApiResponse | Error>): ApiTransport & { urls: string[] } {
  const urls: string[] = [];
  return {
    urls,
    async fetch(url) {
      urls.push(url);
      const next = answers.shift() ?? reply(500, "");
      if (next instanceof Error) throw next;
      return next;
    },
    send: vi.fn(),
  };
}

const okReply = (token = "a1", expiresAt: unknown = (now + 3_600_000) / 1000) =>
  reply(200, JSON.stringify({ status: "ok", sftpgo: { accessToken: token, serverUrl: "https://s", username: "demo", expiresAt }, member: { id: "m1", email: "d@x" } }));

function session(expiresIn: number): Session {
  return { accessToken: "a1", expiresAt: now + expiresIn, authType: "proxied", serverUrl: "https://s", username: "demo", memberId: "m1", email: "d@x", memberstackToken: "mt" };
}

function keeper(answers: Array<ApiResponse | Error>) {
  const saved: Session[] = [];
  const t = transport(answers);
  const k = createSessionKeeper({ apiBase: "https://api.test", websiteUrl: "https://site.test", saveSession: async (s) => void saved.push(s), transport: t, now: () => now });
  return { k, saved, t };
}

describe("reading replies", () => {
  it.each([
    ["Cross-Site DELETE form submissions are forbidden", 403, "Could not complete this request from the desktop app."],
    ["<html><body>Bad gateway</body></html>", 502, "Request failed (502)"],
    ["oops <!DOCTYPE html>", 500, "Request failed (500)"],
    ["  too\n\n many   blanks ", 400, "too many blanks"],
    ["x".repeat(300), 400, "x".repeat(160)],
  ])("%j with %i reads as %j", (text, status, message) => {
    expect(apiErrorText(text, status)).toBe(message);
  });

  it("gives an empty object for an empty body and throws the text for a broken one", async () => {
    expect(await parseApiJson(reply(204, "  "))).toEqual({});
    await expect(parseApiJson(reply(502, "<!doctype html><p>down</p>"))).rejects.toThrow("Request failed (502)");
  });

  it("builds authenticated headers", () => {
    expect(apiHeaders({ accessToken: "t", username: "u", serverUrl: "https://s/" }, true)).toEqual({
      Authorization: "Bearer t", "X-Username": "u", "X-Server-Url": "https://s", "Content-Type": "application/json",
    });
  });
});

describe("apiFetch", () => {
  it("refuses URLs that are not http or https", async () => {
    await expect(apiFetch("ftp://x", {}, transport([]))).rejects.toThrow(/must start with https/);
  });

  it.each([[0, 500], [204, 204], [600, 500], [404.5, 500]])("a back-end send with status %s answers %s", async (given, status) => {
    const t = transport([]);
    t.send = vi.fn(async () => ({ status: given, body: "gone" }));
    const response = await apiFetch("HTTPS://x/y", { method: "delete", headers: new Headers({ "X-Username": "u" }), body: "b" }, t);
    expect(t.send).toHaveBeenCalledWith({ url: "HTTPS://x/y", method: "DELETE", headers: { "x-username": "u" }, body: "b" });
    expect([response.status, response.ok, await response.text()]).toEqual([status, status === 204, "gone"]);
  });

  it("sends other methods through the fetch function", async () => {
    const t = transport([reply(200, "{}")]);
    await apiFetch("https://x/y", { method: "post", body: "{}" }, t);
    expect(t.urls).toEqual(["https://x/y"]);
    expect(t.send).not.toHaveBeenCalled();
  });
});

describe("session exchange", () => {
  it.each([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_123, 1_700_000_000_123],
    ["2023-11-14T22:13:20Z", 1_700_000_000_000],
    ["never", now + 86_400_000],
    [undefined, now + 86_400_000],
  ])("expiry %j is %i ms", (given, ms) => {
    expect(normalizeExpiry(given, now)).toBe(ms);
  });

  it("turns the reply into session fields", async () => {
    const { k, t } = keeper([okReply("tok", 1_700_003_600)]);
    expect(await k.exchangeMemberToken("mt")).toEqual({
      accessToken: "tok", expiresAt: 1_700_003_600_000, authType: "proxied", serverUrl: "https://s", username: "demo", memberId: "m1", email: "d@x", memberstackToken: "mt",
    });
    expect(t.urls).toEqual(["https://api.test/api/auth/autodownload-session"]);
  });

  it.each([
    [reply(404, "<html>"), "Desktop sign-in could not reach the Ferry Lane service. Try again later."],
    [reply(502, "<html>"), "Sign-in server returned an unexpected response (502). Try again later."],
    [reply(200, '{"status":"error"}'), "Could not sign in. Check your Ferry Lane account is fully provisioned."],
    [reply(200, '{"status":"ok","sftpgo":{}}'), "Could not sign in. Check your Ferry Lane account is fully provisioned."],
    [reply(403, '{"status":"error","message":"Account locked"}'), "Account locked"],
  ])("fails with the service's or our text", async (answer, message) => {
    await expect(keeper([answer]).k.exchangeMemberToken("mt")).rejects.toThrow(message);
  });

  it("reports a plan that lacks the app as its own error", async () => {
    const error = await keeper([reply(200, '{"status":"plan_required"}')]).k.exchangeMemberToken("mt").catch((e) => e);
    expect(error).toBeInstanceOf(PlanRequiredError);
    expect(error.message).toBe("Your Ferry Lane plan does not include Desktop watch tools. Upgrade your plan at https://site.test to use the desktop app.");
  });
});

describe("session upkeep", () => {
  it.each([[59_000, 1], [61_000, 0]])("a session expiring in %i ms is renewed %i times", async (expiresIn, renewals) => {
    const { k, t, saved } = keeper([okReply("a2")]);
    const s = session(expiresIn);
    await k.refreshSessionIfDue(s);
    expect(t.urls.length).toBe(renewals);
    expect(saved.length).toBe(renewals);
    expect(s.accessToken).toBe(renewals ? "a2" : "a1");
  });

  it("reports two failing refreshes once until reset", async () => {
    const { k } = keeper([reply(500, "<html>"), reply(500, "<html>"), reply(500, "<html>")]);
    const lost = vi.fn();
    k.onSessionInvalidated(lost);
    await expect(k.refreshSessionIfDue(session(0))).rejects.toBeInstanceOf(SessionInvalidatedError);
    await expect(k.refreshSessionIfDue(session(0))).rejects.toThrow(lostConnectionText);
    expect(lost).toHaveBeenCalledTimes(1);
    expect(lost).toHaveBeenCalledWith(lostConnectionText, false);
    k.resetSessionInvalid();
    await expect(k.refreshSessionIfDue(session(0))).rejects.toThrow();
    expect(lost).toHaveBeenCalledTimes(2);
  });

  it("passes a plan loss on with the plan flag", async () => {
    const { k } = keeper([reply(200, '{"status":"plan_required","message":"No desktop"}')]);
    const lost = vi.fn();
    k.onSessionInvalidated(lost);
    await expect(k.forceRefreshSession(session(999_999))).rejects.toBeInstanceOf(PlanRequiredError);
    expect(lost).toHaveBeenCalledWith("No desktop", true);
  });

  it("saves nothing for a renewal that changes nothing", async () => {
    const s = session(3_600_000);
    const { k, saved } = keeper([okReply("a1", s.expiresAt)]);
    const updated = vi.fn();
    k.onSessionUpdated(updated);
    expect(await k.forceRefreshSession(s)).toBe(s);
    expect(saved).toEqual([]);
    expect(updated).not.toHaveBeenCalled();
  });

  it("hands the listener a saved copy when the token changes", async () => {
    const { k, saved } = keeper([]);
    const updated = vi.fn();
    k.onSessionUpdated(updated);
    const s = session(0);
    await Promise.all([k.mergeSession(s, { accessToken: "b" }), k.mergeSession(s, { accessToken: "c" })]);
    expect(saved.map((x) => x.accessToken)).toEqual(["b", "c"]);
    expect(updated.mock.calls[1]![0]).not.toBe(s);
    expect(s.accessToken).toBe("c");
  });

  it("returns a session that is not due as it is", async () => {
    const s = session(120_000);
    expect(await keeper([]).k.freshSession(s)).toBe(s);
  });
});
