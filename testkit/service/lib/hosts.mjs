// Which of the three outside services a request is for, by its Host header (the same names the
// certificate carries). The names match the dev build settings.
export const SERVICE_DOMAIN = "ferrylane.localhost";
export const API_HOST = `app.${SERVICE_DOMAIN}`;
export const STORAGE_HOST = `storage.${SERVICE_DOMAIN}`;
export const WORKER_HOST = `worker.${SERVICE_DOMAIN}`;
export const IMAGE_PROXY_HOST = `img.${SERVICE_DOMAIN}`;
export const OBJECT_DOMAIN = "objects.localhost";
export const UPLOAD_HOST = `upload.${OBJECT_DOMAIN}`;
export const DOWNLOAD_HOST = `f000.${OBJECT_DOMAIN}`;
export const SIGN_IN_HOST = "signin.localhost";
export const GOOGLE_HOST = "accounts.google.localhost";

export const CERTIFICATE_HOSTS = [
  "localhost",
  SERVICE_DOMAIN,
  `*.${SERVICE_DOMAIN}`,
  OBJECT_DOMAIN,
  `*.${OBJECT_DOMAIN}`,
  `*.${DOWNLOAD_HOST}`,
  "signin.localhost",
  GOOGLE_HOST,
];

export function hostName(hostHeader) {
  const host = (hostHeader ?? "").toLowerCase();
  if (host.startsWith("[")) return host.slice(0, host.indexOf("]") + 1);
  const colon = host.lastIndexOf(":");
  return colon >= 0 ? host.slice(0, colon) : host;
}

// "service", "worker", "storage", "objects", "signin", "provider" or null.
export function hostRole(host) {
  if (host === SIGN_IN_HOST) return "signin";
  if (host === GOOGLE_HOST) return "provider";
  if (host === API_HOST || host === "localhost" || host === "127.0.0.1") return "service";
  if (host === WORKER_HOST) return "worker";
  if (host === OBJECT_DOMAIN || host.endsWith(`.${OBJECT_DOMAIN}`)) return "objects";
  if (host === SERVICE_DOMAIN || host.endsWith(`.${SERVICE_DOMAIN}`)) return "storage";
  return null;
}
