// The accessibility check every browser test runs on each screen it opens: axe-core's WCAG 2.0
// and 2.1 level A and AA rules, in the page as it is shown. A violation fails the test and
// names its rule and the elements that break it.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(new URL("../../desktop/web/package.json", import.meta.url));
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const wcagTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

// One line per offending element: the rule, what it asks for, where, and axe's summary.
export function violationReport(violations) {
  return violations
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.help}) at ${n.target.join(" ")}: ${(n.failureSummary ?? "").replace(/\s+/g, " ").trim()}`))
    .join("\n");
}

// Runs axe in the page as it is now; the violations found.
async function scan(page, within) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  return page.evaluate(
    ([tags, context]) => window.axe.run(context ?? document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] }).then((r) => r.violations),
    [wcagTags, within ?? null],
  );
}

// Shows the page in the given appearance the way the theme does (the root's data-theme and
// colour scheme); the appearance it had.
const showAppearance = (page, theme) =>
  page.evaluate((next) => {
    const root = document.documentElement;
    const before = root.dataset.theme === "dark" ? "dark" : "light";
    root.dataset.theme = next;
    root.style.colorScheme = next;
    return before;
  }, theme);

// Scans the screen the page shows, in its appearance and then in the other one, or only the
// part under `within` (a CSS selector); `where` names the screen in the failure. The page's own
// script policy does not apply to what the test evaluates, so axe goes in the same way on every
// page.
export async function assertAccessible(page, where, { within } = {}) {
  const shown = await page.evaluate(() => (document.documentElement.dataset.theme === "dark" ? "dark" : "light"));
  const other = shown === "dark" ? "light" : "dark";
  const found = [[shown, await scan(page, within)]];
  await showAppearance(page, other);
  try {
    found.push([other, await scan(page, within)]);
  } finally {
    await showAppearance(page, shown);
  }
  const failing = found.filter(([, violations]) => violations.length);
  if (failing.length)
    throw new Error(`accessibility violations on ${where}:\n${failing.map(([theme, v]) => `in ${theme} appearance:\n${violationReport(v)}`).join("\n")}`);
}
