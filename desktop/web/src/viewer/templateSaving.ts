// Saving the current field templates to the library. An update writes the new file before the
// edited one is deleted, so a failed write never loses the template.
import type { FieldTemplate } from "../caption/guestMode";
import { xmpFromTemplates } from "./metadata";
import {
  deleteLibraryTemplate, templateFileName, templateLimit, templateNamePart, writeLibraryTemplate,
  type LibrarySession, type LibraryTemplate,
} from "./xmpTemplateLibrary";

export interface SaveRequest {
  session: LibrarySession;
  name: string;
  templates: readonly FieldTemplate[];
  library: readonly LibraryTemplate[];
  editing: LibraryTemplate | null;
  now?: () => number;
}

export interface Saved {
  filename: string;
  updated: boolean;
}

export async function saveLibraryTemplate({ session, name, templates, library, editing, now = Date.now }: SaveRequest): Promise<Saved> {
  const trimmed = name.trim();
  if (trimmed === "") throw new Error("Enter a name to save this template to your library");
  if (!templates.some((t) => typeof t.template === "string" && t.template.trim() !== "")) {
    throw new Error("Add at least one metadata field before saving a template");
  }
  const updated = editing !== null && templateNamePart(trimmed) === templateNamePart(editing.name);
  if (!updated && library.length >= templateLimit) throw new Error(`Maximum template limit reached (${templateLimit}). Delete some templates first.`);
  const filename = templateFileName(session.username, trimmed, now());
  await writeLibraryTemplate(session, filename, xmpFromTemplates(templates));
  if (editing && editing.filename !== filename) await deleteLibraryTemplate(session, editing.filename).catch(() => undefined);
  return { filename, updated };
}
