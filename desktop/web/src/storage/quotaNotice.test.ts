import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { profilePageUrl, supportEmail } from "../generated/settings";
import { createFakeShell } from "../shell/fakeShell";
import { cachedPlanKey, forgetPlanKeys, isTopPlan, quotaMessage, QuotaExceededUploadError, resetQuotaNotices, showQuotaNotice } from "./quotaNotice";
import { stubService, testSession } from "./testing/fakeService";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  forgetPlanKeys();
  resetQuotaNotices();
});

describe("quota texts", () => {
  it.each([
    ["advanced", true],
    ["  ADVANCED_yearly ", true],
    ["Enterprise", true],
    ["advancedplus", false],
    ["pro", false],
    [null, false],
  ])("isTopPlan(%j) is %s", (key, top) => {
    expect(isTopPlan(key)).toBe(top);
  });

  it.each([
    ["download", "enterprise", `Downloads have stopped because this account has used its monthly download allowance. Email ${supportEmail} if you'd like to purchase additional monthly download capacity.`],
    ["download", "pro", `Downloads have stopped because this account has used its monthly download allowance. Upgrade to a higher plan at ${profilePageUrl} to keep downloading.`],
    ["storage", "advanced_monthly", "Uploads have stopped because this file would go past the storage included on this account."],
    ["storage", null, `Uploads have stopped because this file would go past the storage included on this account. Upgrade to a higher plan at ${profilePageUrl} to keep uploading.`],
  ])("%s on plan %j", (kind, plan, text) => {
    expect(quotaMessage(kind, plan)).toBe(text);
  });

  it("makes the error's message from its kind and plan", () => {
    const error = new QuotaExceededUploadError();
    expect([error.kind, error.planKey, error.message]).toEqual(["storage", null, quotaMessage("storage", null)]);
    expect(new QuotaExceededUploadError("download", "enterprise").message).toBe(quotaMessage("download", "enterprise"));
  });
});

describe("plan key", () => {
  it("is asked again after five minutes and kept when the ask fails", async () => {
    let plan: string | null = "pro";
    const service = stubService(() => (plan ? { status: 200, json: { config: {}, planAccess: { planKey: plan } } } : { status: 500 }));
    let clock = 1_000_000;
    const now = () => clock;
    const session = testSession();
    expect(await cachedPlanKey(session, now)).toBe("pro");
    plan = "advanced";
    clock += 299_000;
    expect(await cachedPlanKey(session, now)).toBe("pro");
    clock += 2_000;
    expect(await cachedPlanKey(session, now)).toBe("advanced");
    plan = null;
    clock += 400_000;
    expect(await cachedPlanKey(session, now)).toBe("advanced");
    expect(service.paths()).toEqual(Array(3).fill("GET /api/caption/config"));
    expect(await cachedPlanKey(testSession({ username: "bob" }), now)).toBeNull();
  });
});

describe("showQuotaNotice", () => {
  let shell: ReturnType<typeof createFakeShell>;
  let restore: () => void;
  const dialogs: { title: string; kind: string; buttons?: unknown }[] = [];
  let answer: string | null = "Close";
  beforeEach(() => {
    vi.useFakeTimers({ now: 5_000_000 });
    dialogs.length = 0;
    shell = createFakeShell();
    shell.handle("dialog.message", (args) => {
      dialogs.push(args as (typeof dialogs)[number]);
      return answer;
    });
    shell.handle("open_external_url", () => null);
    restore = shell.install();
  });
  afterEach(() => restore());

  it("shows one notice per 15 seconds", async () => {
    await showQuotaNotice("storage", null);
    vi.advanceTimersByTime(5_000);
    await showQuotaNotice("storage", null);
    vi.advanceTimersByTime(10_000);
    await showQuotaNotice("download", null);
    expect(dialogs.map((d) => d.title)).toEqual(["Uploads stopped", "Downloads stopped"]);
  });

  it("asks to upgrade on other plans and opens the profile page", async () => {
    answer = "Upgrade";
    await showQuotaNotice("storage", "pro");
    expect(dialogs[0]).toMatchObject({ kind: "warning", buttons: { ok: "Upgrade", cancel: "Close" } });
    expect(shell.calls.find((c) => c.command === "open_external_url")?.args).toEqual({ url: profilePageUrl });
  });

  it.each([
    ["storage", "enterprise"],
    ["other", null],
  ])("only tells a %s notice on plan %j", async (kind, plan) => {
    await showQuotaNotice(kind, plan, "Stopped.");
    expect(dialogs).toEqual([{ message: "Stopped.", title: "Uploads stopped", kind: "warning" }]);
  });
});
