// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PlanRequiredError, type SessionFields } from "./session";
import { SignInScreen, type SignInScreenProps } from "./SignInScreen";
import { accountNotFoundText, type SignInService } from "./signInService";

const fields = { accessToken: "a", email: "demo@x" } as SessionFields;

function fakeService(over: Partial<SignInService> = {}): SignInService {
  return {
    configured: true,
    currentMemberToken: vi.fn(async () => null),
    sendLoginCode: vi.fn(async () => {}),
    loginWithCode: vi.fn(async () => "member-token"),
    signOutOfService: vi.fn(async () => {}),
    clearOAuthStorage: vi.fn(),
    googleSignInDesktop: vi.fn(async () => "g-token"),
    googleSignInBrowser: vi.fn(async () => "g-token"),
    ...over,
  };
}

let host: HTMLElement;
afterEach(() => {
  render(null, host);
  host.remove();
});

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

async function mount(over: Partial<SignInScreenProps> = {}) {
  host = document.createElement("div");
  document.body.append(host);
  const props: SignInScreenProps = {
    service: fakeService(),
    exchangeMemberToken: vi.fn(async () => fields),
    loadSession: async () => null,
    onSuccess: vi.fn(),
    inDesktop: true,
    markOAuthSessionComplete: vi.fn(),
    initialError: "",
    initialUpgrade: false,
    ...over,
  };
  await act(() => render(<SignInScreen {...props} />, host));
  await settle();
  return props;
}

const text = () => host.textContent ?? "";
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label)!;
async function type(input: HTMLInputElement, value: string) {
  await act(() => {
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function submit() {
  await act(() => void host.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
  await settle();
}

describe("sign-in screen", () => {
  it("sends the code to the trimmed lower-case address, then verifies only the digits", async () => {
    const props = await mount();
    expect(text()).toContain("Use the same Ferry Lane account as the website.");
    await type(host.querySelector("input")!, "  Demo@Example.TEST ");
    await submit();
    expect(props.service.sendLoginCode).toHaveBeenCalledWith("demo@example.test");
    expect(text()).toContain("We sent a login code to your email. Enter it below.");
    const code = host.querySelector("input")!;
    expect(code.placeholder).toBe("6-digit code");
    await type(code, "1 2 3 4 5 6");
    await submit();
    expect(props.service.loginWithCode).toHaveBeenCalledWith("demo@example.test", "123456");
    expect(props.onSuccess).toHaveBeenCalledWith(fields);
  });

  it.each([
    ["", "email", "Enter your email address."],
    ["12a3", "code", "Enter the code from your email."],
  ])("refuses %j in the %s step", async (value, step, message) => {
    const props = await mount();
    if (step === "code") {
      await type(host.querySelector("input")!, "a@b");
      await submit();
    }
    await type(host.querySelector("input")!, value);
    await submit();
    expect(host.querySelector("[role=alert]")?.textContent).toBe(message);
    expect(props.service.loginWithCode).not.toHaveBeenCalled();
  });

  it("shows the default text for a wrong code", async () => {
    await mount({ service: fakeService({ loginWithCode: vi.fn(async () => Promise.reject({})) }) });
    await type(host.querySelector("input")!, "a@b");
    await submit();
    await type(host.querySelector("input")!, "000000");
    await submit();
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Invalid or expired code");
    // The field says it is wrong and points at the text that says why.
    const code = host.querySelector("input")!;
    expect(code.getAttribute("aria-invalid")).toBe("true");
    expect(host.querySelector(`#${code.getAttribute("aria-describedby")}`)?.textContent).toBe("Invalid or expired code");
  });

  it("keeps one error region and one status region, and only changes their texts", async () => {
    await mount();
    const regions = () => [...host.querySelectorAll("[role=alert], [role=status]")];
    const before = regions();
    expect(before.map((r) => [r.getAttribute("role"), r.textContent])).toEqual([["status", ""], ["alert", ""]]);
    expect(host.querySelector("input")!.getAttribute("aria-invalid")).toBe("false");
    await type(host.querySelector("input")!, "a@b");
    await submit();
    expect(regions()).toEqual(before);
    expect(before[0]!.textContent).toBe("We sent a login code to your email. Enter it below.");
  });

  it("goes back to the e-mail step without the notice, with the focus on the e-mail field", async () => {
    await mount();
    await type(host.querySelector("input")!, "a@b");
    await submit();
    await act(() => button("Back").click());
    expect(text()).toContain("Send login code");
    expect(text()).not.toContain("We sent a login code");
    expect(document.activeElement).toBe(host.querySelector("input[type=email]"));
  });

  it("shows the upgrade screen for a plan-required reply, and returns to the form", async () => {
    const service = fakeService();
    await mount({ service, exchangeMemberToken: vi.fn(async () => Promise.reject(new PlanRequiredError("No desktop plan"))) });
    await type(host.querySelector("input")!, "a@b");
    await submit();
    await type(host.querySelector("input")!, "123456");
    await submit();
    expect(text()).toContain("Upgrade to continue");
    expect(document.activeElement).toBe(host.querySelector("h1"));
    expect(text()).toContain("No desktop plan");
    expect(service.signOutOfService).toHaveBeenCalled();
    expect(service.clearOAuthStorage).toHaveBeenCalled();
    await act(() => button("Use a different account").click());
    expect(text()).toContain("Send login code");
    expect(text()).not.toContain("Login code");
    expect(host.querySelector("input")!.value).toBe("");
    expect(document.activeElement).toBe(host.querySelector("input[type=email]"));
  });

  it("signs in by itself with a saved session, straight to the upgrade screen on a plan reply", async () => {
    const service = fakeService({ currentMemberToken: vi.fn(async () => "still-signed-in") });
    await mount({
      service,
      loadSession: async () => ({ memberstackToken: "old" }) as never,
      exchangeMemberToken: vi.fn(async () => Promise.reject(new PlanRequiredError("Plan ended"))),
    });
    expect(text()).toContain("Upgrade to continue");
  });

  it("leaves the form quietly when the pop-up is closed during Google sign-in", async () => {
    const props = await mount({ service: fakeService({ googleSignInDesktop: vi.fn(async () => Promise.reject(new Error("Sign-in cancelled."))) }) });
    await act(() => button("Continue with Google").click());
    await settle();
    expect(host.querySelector("[role=alert]")?.textContent).toBe("");
    expect(props.markOAuthSessionComplete).toHaveBeenCalled();
    expect(button("Continue with Google").disabled).toBe(false);
  });

  it("adds the hint to a failed exchange after Google", async () => {
    await mount({ exchangeMemberToken: vi.fn(async () => Promise.reject(new Error("Not provisioned."))) });
    await act(() => button("Continue with Google").click());
    await settle();
    expect(host.querySelector("[role=alert]")?.textContent).toBe(
      "Not provisioned. You may be signed into a different Ferry Lane account in the sign-in window. Try email login, or sign out at https://ferrylane.localhost and use Google again.",
    );
  });

  it("shows pop-up errors and the account-not-found link", async () => {
    await mount();
    await act(() => void window.dispatchEvent(new CustomEvent("oauth-popup-error", { detail: { message: "Could not open sign-in window" } })));
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Could not open sign-in window");
    render(null, host);
    await mount({ initialError: accountNotFoundText });
    expect(host.querySelector("[role=alert]")?.textContent).toBe("No account found. Connect Google in your profile first.");
    expect(host.querySelector("[role=alert] a")?.textContent).toBe("your profile");
  });

  it("offers nothing when the sign-in service is not configured", async () => {
    await mount({ service: fakeService({ configured: false }) });
    expect(host.querySelector("h1")?.textContent).toBe("Sign in unavailable");
    expect(host.querySelector("form")).toBeNull();
  });
});
