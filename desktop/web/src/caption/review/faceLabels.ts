// How a face is named in the review: the typed name before the service's, and its summary chip.
import { isNamedFace } from "../peopleRules";

type Face = Record<string, unknown>;

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

export function faceDisplayName(face: Face, entry = ""): string {
  const link = face.suggestedIdentityLink && typeof face.suggestedIdentityLink === "object" ? (face.suggestedIdentityLink as Face).personName : "";
  return trimmed(entry) || trimmed(face.name) || trimmed(link);
}

export function faceSummaryLabel(face: Face): string {
  const name = isNamedFace(face) ? trimmed(face.name) : "";
  const confidence = face.confidence;
  if (name) return typeof confidence === "number" && Number.isFinite(confidence) ? `${name} (${confidence.toFixed(1)}%)` : name;
  const number = face.detectedNumber;
  if (number !== undefined && number !== null && String(number).trim() !== "") return `#${String(number).trim()}`;
  return "Unidentified";
}
