import { afterEach, describe, expect, it } from "vitest";
import { createFakeShell } from "./fakeShell";
import { shellFetch } from "./fetch";

const b64 = (text: string) => btoa(text);

function fakeHttp(chunks: string[], status = 200) {
  const fake = createFakeShell();
  let left = [...chunks];
  fake.handle("http.fetch", () => 7);
  fake.handle("http.fetch_send", () => ({
    status,
    statusText: "OK",
    url: "https://app.ferrylane.localhost/final",
    headers: [["content-type", "text/plain"]],
    bodyRid: 8,
  }));
  fake.handle("http.fetch_read_body", () => {
    const data = left.shift() ?? "";
    return { data: b64(data), last: left.length === 0 };
  });
  fake.handle("http.fetch_cancel", () => null);
  fake.handle("http.fetch_cancel_body", () => {
    left = [];
    return null;
  });
  return fake;
}

let restore: () => void = () => {};
afterEach(() => restore());

describe("shellFetch", () => {
  it("sends the request through the plug-in and streams the body", async () => {
    const fake = fakeHttp(["hello ", "world"]);
    restore = fake.install("main");
    const response = await shellFetch("https://app.ferrylane.localhost/api", {
      method: "POST",
      headers: { "x-test": "1" },
      body: "hi",
    });
    expect(response.status).toBe(200);
    expect(response.url).toBe("https://app.ferrylane.localhost/final");
    expect(response.headers.get("content-type")).toBe("text/plain");
    expect(await response.text()).toBe("hello world");
    const prepared = fake.calls[0]!.args as { clientConfig: Record<string, unknown> };
    expect(prepared.clientConfig.method).toBe("POST");
    expect(prepared.clientConfig.data).toEqual([104, 105]);
    expect(prepared.clientConfig.headers).toContainEqual(["x-test", "1"]);
  });

  it("passes the scope refusal through", async () => {
    const fake = createFakeShell();
    fake.handle("http.fetch", () => {
      throw "url not allowed on the configured scope: http://example.test/";
    });
    restore = fake.install("main");
    await expect(shellFetch("http://example.test/")).rejects.toBe(
      "url not allowed on the configured scope: http://example.test/",
    );
  });

  it("aborting cancels the request before it is sent, and the body after", async () => {
    const fake = fakeHttp(["a", "b", "c"]);
    restore = fake.install("main");
    const early = new AbortController();
    early.abort();
    await expect(shellFetch("https://app.ferrylane.localhost/", { signal: early.signal })).rejects.toHaveProperty("name", "AbortError");

    const late = new AbortController();
    const response = await shellFetch("https://app.ferrylane.localhost/", { signal: late.signal });
    const reader = response.body!.getReader();
    await reader.read();
    late.abort();
    await expect(reader.read()).rejects.toBeDefined();
    expect(fake.calls.map((c) => c.command)).toContain("http.fetch_cancel_body");
  });
});
