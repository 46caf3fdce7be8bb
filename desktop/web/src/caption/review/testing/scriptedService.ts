// A caption service in memory for the review tests: answers by method and path, counts the
// requests in flight, and can hold answers back until the test lets them go.
import type { ApiTransport } from "../../../app/api";
import { configureCaptionClient } from "../../captionRequests";

export interface Answer {
  status: number;
  body: unknown;
}

export interface Seen {
  method: string;
  path: string;
  json: unknown;
}

export function scriptedService() {
  const rules: { method: string; path: RegExp; answer: (seen: Seen) => Answer }[] = [];
  const seen: Seen[] = [];
  let inFlight = 0;
  let mostInFlight = 0;
  let held: (() => void)[] | null = null;

  const transport: ApiTransport = {
    async fetch(url, init) {
      const method = init.method ?? "GET";
      const path = new URL(url).pathname;
      const entry = { method, path, json: typeof init.body === "string" ? JSON.parse(init.body) : undefined };
      seen.push(entry);
      inFlight++;
      mostInFlight = Math.max(mostInFlight, inFlight);
      try {
        if (held) await new Promise<void>((release) => held!.push(release));
        else await Promise.resolve();
        const rule = rules.find((r) => r.method === method && r.path.test(path));
        const answer = rule ? rule.answer(entry) : { status: 404, body: { error: "not scripted" } };
        const text = JSON.stringify(answer.body);
        return { status: answer.status, ok: answer.status >= 200 && answer.status < 300, statusText: "", text: async () => text };
      } finally {
        inFlight--;
      }
    },
    send: async () => ({ status: 500 }),
  };

  return {
    install: () => configureCaptionClient({ apiBase: "https://app.test", workerBase: "https://worker.test", transport }),
    uninstall: () => configureCaptionClient(null),
    on(method: string, path: RegExp, answer: Answer | ((seen: Seen) => Answer)) {
      rules.unshift({ method, path, answer: typeof answer === "function" ? answer : () => answer });
    },
    seen,
    posts: (path: RegExp) => seen.filter((s) => s.method === "POST" && path.test(s.path)),
    get mostInFlight() {
      return mostInFlight;
    },
    hold() {
      held = [];
    },
    releaseAll() {
      const waiting = held ?? [];
      held = null;
      waiting.forEach((release) => release());
    },
  };
}
