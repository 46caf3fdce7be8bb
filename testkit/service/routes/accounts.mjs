// The test service's member accounts: one demo account that may use the desktop app and one
// whose plan does not include it. Their login codes are fixed so that tests and a newcomer
// can sign in; the service also prints a code whenever one is "sent".
import { randomBytes } from "node:crypto";
import { SERVICE_DOMAIN, STORAGE_HOST } from "../lib/hosts.mjs";

export const DEMO_EMAIL = `demo@${SERVICE_DOMAIN}`;
export const UPGRADE_EMAIL = `upgrade@${SERVICE_DOMAIN}`;
// A desktop account of its own for the caption workspace's browser test, whose mode switches
// must not meet the sign-outs of other tests, which tell the caption service of the demo account.
export const CAPTION_EMAIL = `caption@${SERVICE_DOMAIN}`;
export const LOGIN_CODE = "246810";

const GB = 1000 ** 3;

// quota: what the storage quota lookup answers for the account until a test sets another;
// caption: its AI caption usage record (the period's end is added when asked).
const captionPlan = (planKey, hasAccess) => ({ planKey, hasAccess, gatingEnabled: true, upgradeUrl: "" });
export const ACCOUNTS = [
  {
    id: "mem_demo", email: DEMO_EMAIL, username: "demo", desktop: true,
    quota: { used_quota_size: 12.4 * GB, total_quota_size: 100 * GB },
    caption: { count: 12, includedMonthly: 100, isOverIncluded: false, trialAllowanceReached: false, periodSource: "stripe", planAccess: captionPlan("pro", true) },
  },
  {
    id: "mem_caption", email: CAPTION_EMAIL, username: "captioner", desktop: true,
    quota: { used_quota_size: 1 * GB, total_quota_size: 100 * GB },
    caption: { count: 0, includedMonthly: 100, isOverIncluded: false, trialAllowanceReached: false, periodSource: "stripe", planAccess: captionPlan("pro", true) },
  },
  {
    id: "mem_upgrade", email: UPGRADE_EMAIL, username: "upgrade", desktop: false,
    quota: { used_quota_size: 0, total_quota_size: 5 * GB },
    caption: { count: 0, includedMonthly: 0, isOverIncluded: false, trialAllowanceReached: false, periodSource: "calendar_day", planAccess: captionPlan("", false) },
  },
];

export const STORAGE_URL = `https://${STORAGE_HOST}`;

// Member tokens handed out by the sign-in service, shared with the service API's exchange.
// changed() runs after every issue and revoke, so that a caller can keep them.
export class MemberTokens {
  #byToken;
  #changed;

  constructor(saved = [], changed = () => {}) {
    this.#byToken = new Map(saved);
    this.#changed = changed;
  }

  issue(account) {
    const token = `mt_${randomBytes(12).toString("hex")}`;
    this.#byToken.set(token, account);
    this.#changed();
    return token;
  }

  entries() {
    return this.#byToken.entries();
  }

  account(token) {
    return typeof token === "string" ? this.#byToken.get(token) ?? null : null;
  }

  revoke(token) {
    if (this.#byToken.delete(token)) this.#changed();
  }
}

// Storage access tokens handed out by the service API's exchange: token to account.
export class StorageTokens extends Map {
  #changed;

  constructor(saved = [], changed = () => {}) {
    super();
    for (const [token, account] of saved) super.set(token, account);
    this.#changed = changed;
  }

  set(token, account) {
    super.set(token, account);
    this.#changed();
    return this;
  }
}

export const accountByEmail = (email) => ACCOUNTS.find((a) => a.email === String(email ?? "").trim().toLowerCase()) ?? null;

export const accountByUsername = (username) => ACCOUNTS.find((a) => a.username === username) ?? null;
