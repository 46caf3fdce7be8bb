import { describe, expect, it } from "vitest";
import type { Session } from "../app/session";
import { loadFeatures, sessionFeatures } from "./features";

const session = { username: "demo", features: undefined } as unknown as Session;

describe("account features", () => {
  it.each([
    [{ status: "ok" }, true],
    [{ status: "link_required" }, true],
    [{ status: "disabled" }, false],
    [null, false],
  ])("sync-setup %j gives sync %s", async (reply, sync) => {
    const features = await loadFeatures(session, {
      syncSetup: () => (reply ? Promise.resolve(reply) : Promise.reject(new Error("offline"))),
      captionPlanAccess: async () => null,
    });
    expect(features).toEqual({ watch: true, sync, caption: true });
  });

  it.each([
    [{ hasAccess: false }, false],
    [{ hasAccess: true }, true],
    [{ hasAccess: "yes" }, true],
    [null, true],
    ["fails", false],
  ])("caption plan access %j gives caption %s", async (access, caption) => {
    const features = await loadFeatures(session, {
      syncSetup: async () => ({ status: "ok" }),
      captionPlanAccess: () => (access === "fails" ? Promise.reject(new Error("500")) : Promise.resolve(access as Record<string, unknown> | null)),
    });
    expect(features.caption).toBe(caption);
  });

  it("a session without a feature set counts as watch only; no session has none", () => {
    expect(sessionFeatures(null)).toEqual({ watch: false, sync: false, caption: false });
    expect(sessionFeatures(session)).toEqual({ watch: true, sync: false, caption: false });
    expect(sessionFeatures({ ...session, features: { watch: true, sync: true, caption: false } })).toEqual({ watch: true, sync: true, caption: false });
  });
});
