// What the AI caption usage record costs and how its period is named.

export interface CaptionPlanAccess {
  planKey: string;
  hasAccess: boolean;
  gatingEnabled: boolean;
  upgradeUrl?: string;
}

export interface CaptionUsage {
  count: number;
  includedMonthly: number;
  isOverIncluded: boolean;
  trialAllowanceReached: boolean;
  periodSource: string;
  periodEnd?: string | null;
  planAccess: CaptionPlanAccess;
}

export interface ExtraScanCost {
  scans: number;
  dollars: number;
  /** Every scan is charged (pay-as-you-go), rather than only those above the plan. */
  metered: boolean;
}

const pricePerScan: Readonly<Record<string, number>> = {
  payg: 0.05,
  basic: 0.01,
  pro: 0.008,
  advanced: 0.005,
};

export function scanPrice(planKey: string): number | undefined {
  return Object.hasOwn(pricePerScan, planKey) ? pricePerScan[planKey] : undefined;
}

const roundTo3 = (value: number): number => Math.round(value * 1000) / 1000;

export function extraScanCost(usage: CaptionUsage): ExtraScanCost | undefined {
  const plan = usage.planAccess.planKey;
  const price = scanPrice(plan);
  if (usage.trialAllowanceReached || price === undefined) return undefined;
  const count = Math.max(0, Math.round(usage.count));
  const included = Math.max(0, Math.round(usage.includedMonthly));
  if (plan === "payg") return { scans: count, dollars: roundTo3(count * price), metered: true };
  if (included === 0 || count <= included) return undefined;
  const scans = count - included;
  return { scans, dollars: roundTo3(scans * price), metered: false };
}

/** "$1.60" for whole cents, "$0.008" otherwise. */
export function formatDollars(amount: number): string {
  const rounded = roundTo3(amount);
  const wholeCents = Math.abs(Math.round(rounded * 100) - rounded * 100) < 1e-9;
  return `$${rounded.toFixed(wholeCents ? 2 : 3)}`;
}

function validEnd(usage: CaptionUsage): Date | undefined {
  if (!usage.periodEnd) return undefined;
  const end = new Date(usage.periodEnd);
  return Number.isNaN(end.getTime()) ? undefined : end;
}

export function periodLabel(usage: CaptionUsage): string {
  if (usage.planAccess.planKey === "payg" || usage.periodSource === "calendar_day") return "today";
  const end = usage.periodSource === "stripe" ? validEnd(usage) : undefined;
  if (end) return `resets ${end.toLocaleDateString("en-US", { month: "short", day: "numeric" })}`;
  return "this billing period";
}
