// Scripted replies and faults. A rule matches requests by credential, host role or name,
// method, path, query parameters, the Range header, a text the body includes and the `action`
// of a JSON body; it either replaces the reply ({status, headers, body}) or only adds faults to
// the real one. Tests running at the same time keep apart by using their own credential, or
// where they share an account, by naming their own file in `query`.
let nextId = 1;

export class Rules {
  #rules = [];

  add(rule) {
    const stored = { id: nextId++, times: null, ...rule };
    this.#rules.push(stored);
    return stored.id;
  }

  remove({ credential, id } = {}) {
    this.#rules = this.#rules.filter(
      (r) => !((id !== undefined && r.id === id) || (credential !== undefined && r.credential === credential)),
    );
  }

  // The first rule that fits, used up by one when it counts its uses.
  take({ credential, role, host, method, path, query, body, headers }) {
    let action;
    const index = this.#rules.findIndex(
      (r) =>
        (r.credential === undefined || r.credential === credential) &&
        (r.role === undefined || r.role === role) &&
        (r.host === undefined || r.host === host) &&
        (r.method === undefined || r.method === method) &&
        (r.path === undefined || r.path === path) &&
        (r.pathPrefix === undefined || path.startsWith(r.pathPrefix)) &&
        (r.query === undefined || Object.entries(r.query).every(([name, value]) => query?.get(name) === value)) &&
        (r.range === undefined || r.range === headers?.range) &&
        (r.bodyIncludes === undefined || (body?.toString("utf8") ?? "").includes(r.bodyIncludes)) &&
        (r.action === undefined || r.action === (action ??= bodyAction(body))),
    );
    if (index < 0) return null;
    const rule = this.#rules[index];
    if (rule.times !== null) {
      rule.times -= 1;
      if (rule.times <= 0) this.#rules.splice(index, 1);
    }
    return rule;
  }
}

// The `action` of a JSON object body; null for any other body.
function bodyAction(body) {
  try {
    const value = JSON.parse(body?.toString("utf8") ?? "");
    return typeof value?.action === "string" ? value.action : null;
  } catch {
    return null;
  }
}

// The reply a rule scripts, or null when it only adds faults.
export function scriptedReply(rule) {
  if (rule.redirect) {
    return { status: rule.status ?? 302, headers: { location: rule.redirect }, body: Buffer.alloc(0) };
  }
  if (rule.status === undefined) return null;
  let body = Buffer.alloc(0);
  if (rule.bodyBase64 !== undefined) body = Buffer.from(rule.bodyBase64, "base64");
  else if (rule.json !== undefined) body = Buffer.from(JSON.stringify(rule.json));
  else if (rule.body !== undefined) body = Buffer.from(String(rule.body));
  const headers = { ...(rule.headers ?? {}) };
  if (rule.json !== undefined && headers["content-type"] === undefined) headers["content-type"] = "application/json";
  return { status: rule.status, headers, body };
}
