// @vitest-environment happy-dom
import { afterEach, expect, it } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { waitForPopupOAuthResult } from "./oauth";
import { listenForOAuthMessages } from "./oauthMessages";
import { accountNotFoundText } from "./signInService";

let restore: (() => void) | null = null;
afterEach(() => restore?.());

it.each([
  [{ data: { data: { member: { id: "m" }, tokens: { accessToken: "tok" } } } }, "tok", null],
  [{ data: { error: { code: "member-not-found" } } }, null, accountNotFoundText],
])("a forwarded message %j settles the waiting sign-in", async (payload, token, error) => {
  const shell = createFakeShell();
  restore = shell.install();
  await listenForOAuthMessages();
  const result = waitForPopupOAuthResult();
  shell.fire("memberstack-oauth-message", { ...payload, origin: "https://signin.localhost" }, "main");
  if (token) await expect(result).resolves.toBe(token);
  else await expect(result).rejects.toThrow(error!);
});
