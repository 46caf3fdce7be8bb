// Custom gallery links: the slug made of what the user typed, and the accounts that may have one.
const reservedWords = new Set([
  "api", "assets", "au", "caption", "dev", "favicon.ico", "fonts", "la", "password-reset", "settings",
  "sftpgo-proxy", "share", "sync", "teams", "test", "uk", "upload", "web", "_astro",
]);

export function slugifyCustomLink(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/['\u2019]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .replace(/-{2,}/g, "-")
    .slice(0, 64)
    .replace(/^-+|-+$/g, "");
}

/** What keeps this slug from being this account's custom link, or null. */
export function customLinkProblem(slug: string, username: string): string | null {
  if (!slug) return "Use letters and numbers for the custom link.";
  if (!/^[a-z0-9]+(?:-[a-z0-9]+)*$/.test(slug)) return "Use letters, numbers, and hyphens only.";
  const user = username.trim();
  if (!/^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/.test(user) || reservedWords.has(user.toLowerCase()))
    return "A custom link is not available for this account. Leave it blank to use an automatic link.";
  return null;
}
