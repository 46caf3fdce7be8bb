// The field templates that apply to one review item: its file-name rule's, else the account's.
import type { PendingCaption } from "../captionClient";
import { templatesForFile, type Config } from "../configRules";
import type { TemplateLike } from "../templateRender";

export function itemTemplates(config: Config | null, item: PendingCaption | null): readonly TemplateLike[] | null {
  if (!config) return null;
  const chosen = templatesForFile(config, String(item?.filePath ?? "")).fieldTemplates;
  return Array.isArray(chosen) ? (chosen as TemplateLike[]) : null;
}
