// The marks a local caption apply writes into a photo: which stages ran, by whom and when.

const knownStages = ["template", "caption", "rename"] as const;

export interface StageMark {
  stages: string[] | string | null | undefined;
  by?: string | null;
  at?: string | null;
}

export function stageMarkFields({ stages, by, at }: StageMark): Record<string, string> {
  const given = Array.isArray(stages) ? stages : typeof stages === "string" ? stages.split(",") : [];
  const named = new Set(given.map((stage) => String(stage).trim().toLowerCase()));
  const kept = knownStages.filter((stage) => named.has(stage));
  if (kept.length === 0) return {};
  const fields: Record<string, string> = { "custom:ferrylane:LocalApply": kept.join(",") };
  const applier = (by ?? "").trim();
  const time = (at ?? "").trim();
  if (applier) fields["custom:ferrylane:LocalApplyBy"] = applier;
  if (time) fields["custom:ferrylane:LocalApplyAt"] = time;
  return fields;
}
