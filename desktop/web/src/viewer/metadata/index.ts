// The web interface's own metadata writers: XMP packets, and XMP (plus IPTC in JPEG) written
// straight into JPEG, PNG and HEIF bytes.
export { embedHeifXmp, HeifEmbedError } from "./heifEmbed";
export { hasJpegStart, jpegExifOrientation, writeJpegMetadata } from "./jpegWriter";
export { writePngXmp } from "./pngWriter";
export { cleanMetadataFields, escapeXml, type TemplateFieldMap } from "./xmpFields";
export { normaliseXmpPacket } from "./xmpNormalise";
export { buildXmpPacket, xmpFromFields, xmpFromTemplates, type GuestModes } from "./xmpPacket";
export { readXmpTemplateFields } from "./xmpReader";
