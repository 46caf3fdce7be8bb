// Guest mode of a caption field template: on by default for the caption itself.

export interface FieldTemplate {
  fieldKey: string;
  template: string;
  guestMode: boolean;
}

const GUEST_MODE_BY_DEFAULT = new Set(["caption", "description"]);

/** The template's own guest mode when it is a boolean, else the default of its key. */
export function isGuestModeTemplate(template: { fieldKey: string; guestMode?: unknown } | null | undefined): boolean {
  if (!template) return false;
  if (typeof template.guestMode === "boolean") return template.guestMode;
  return GUEST_MODE_BY_DEFAULT.has(template.fieldKey);
}
