// The image proxy's resized thumbnails of storage photos and the service's previews of camera
// RAW files: both answer one small JPEG, so browser tests see pictures load and can count the
// requests in the journal without decoding anything.
import { IMAGE_PROXY_HOST } from "../lib/hosts.mjs";

// An 8 × 8 black JPEG.
const smallJpeg = Buffer.from("/9j/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeXBkeFxlZ2P/wAALCAAIAAgBAREA/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/9oACAEBAAA/APP6/9k=", "base64");
const picture = () => ({ status: 200, headers: { "content-type": "image/jpeg", "cache-control": "no-store" }, body: smallJpeg });

export function imageProxy(request) {
  if (request.method !== "GET" || request.host !== IMAGE_PROXY_HOST || request.path !== "/thumbnail") return null;
  return request.query.get("filepath") ? picture() : null;
}

export function rawPreviews(request) {
  if (request.method !== "GET" || !request.path.startsWith("/api/raw-preview/")) return null;
  return request.query.get("token") ? picture() : { status: 401, headers: { "content-type": "text/plain" }, body: Buffer.from("token required") };
}
