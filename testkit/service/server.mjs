#!/usr/bin/env node
// The local stand-in for the three outside services the desktop application talks to: the
// service web API, the storage server's user REST API and the object store, as virtual hosts
// of one HTTPS server on 127.0.0.1, plus a plain-HTTP admin port for tests.
//
//   node server.mjs [--ca FILE] [--lifetime SECONDS] [--parent PID] [--sessions FILE]
//
// The first line on standard output is JSON: {"https": port, "http": port, "admin": port,
// "ca": file, "pid": pid}. "http" serves the same hosts without TLS, for local API bases.
// --ca writes the test certificate authority there; --lifetime ends the process after that
// long, so that a test run that never stops it leaves nothing behind for long; --parent ends
// it when that process has gone; --sessions keeps the sign-in sessions in that file, so that
// they outlive a restart.
import { createHash } from "node:crypto";
import { mkdir } from "node:fs/promises";
import { createServer as createHttp } from "node:http";
import { createServer as createHttps } from "node:https";
import { join } from "node:path";
import { deliver } from "./lib/deliver.mjs";
import { CERTIFICATE_HOSTS, hostName, hostRole } from "./lib/hosts.mjs";
import { Journal } from "./lib/journal.mjs";
import { Rules, scriptedReply } from "./lib/rules.mjs";
import { json } from "./lib/paths.mjs";
import { makeCertificates, publishAuthority } from "./lib/tls.mjs";
import { installTunnel } from "./lib/tunnel.mjs";
import { makePrivateFolder } from "./lib/private_folder.mjs";
import { loadSessions, saveSessions } from "./lib/session_store.mjs";
import { MemberTokens, StorageTokens } from "./routes/accounts.mjs";
import { admin } from "./routes/admin.mjs";
import { authApi } from "./routes/auth.mjs";
import { objectStore } from "./routes/object_store.mjs";
import { desktopRelease } from "./routes/desktop_release.mjs";
import { desktopUpdate } from "./routes/desktop_update.mjs";
import { serviceApi } from "./routes/service_api.mjs";
import { captionApi, captionWorker } from "./routes/caption.mjs";
import { captionLibraryApi } from "./routes/caption_library.mjs";
import { signInService } from "./routes/sign_in.mjs";
import { providerCallback, providerConsent, providerLogin } from "./routes/provider_sign_in.mjs";
import { storageServer } from "./routes/storage_server.mjs";
import { objectAccountListing } from "./routes/object_accounts.mjs";
import { objectAccountChanges } from "./routes/object_account_changes.mjs";
import { scriptedListings } from "./routes/scripted_listings.mjs";
import { storageClientCalls } from "./routes/storage_client.mjs";
import { syncService } from "./routes/sync_service.mjs";
import { xmpLibrary } from "./routes/xmp_library.mjs";
import { imageProxy, rawPreviews } from "./routes/image_proxy.mjs";
import { shareRecords } from "./routes/share_records.mjs";
import { downloadTickets, ticketedDownloads } from "./routes/download_tickets.mjs";
import { downloadTicketOwner, objectAccountDownloads } from "./routes/object_account_downloads.mjs";
import { issuedUploads, uploadCalls } from "./routes/uploads.mjs";
import { UploadBook, uploadUrlId } from "./lib/upload_book.mjs";
import { seedDemoStorage } from "./routes/demo_storage.mjs";

const ROUTES = {
  service: [
    desktopRelease,
    desktopUpdate,
    authApi,
    uploadCalls,
    storageClientCalls,
    xmpLibrary,
    syncService,
    shareRecords,
    downloadTickets,
    objectAccountDownloads,
    objectAccountListing,
    objectAccountChanges,
    captionLibraryApi,
    captionApi,
    rawPreviews,
    serviceApi,
  ],
  worker: [captionWorker],
  storage: [imageProxy, scriptedListings, storageServer],
  objects: [issuedUploads, ticketedDownloads, objectStore],
  signin: [providerLogin, providerCallback, signInService],
  provider: [providerConsent],
};

function options(argv) {
  const result = { ca: null, lifetime: 0, parent: 0, sessions: null };
  for (let i = 0; i < argv.length; i += 2) {
    if (argv[i] === "--ca") result.ca = argv[i + 1];
    else if (argv[i] === "--lifetime") result.lifetime = Number(argv[i + 1]);
    else if (argv[i] === "--parent") result.parent = Number(argv[i + 1]);
    else if (argv[i] === "--sessions") result.sessions = argv[i + 1];
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return result;
}

function parentAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on("data", (chunk) => parts.push(chunk));
    req.on("end", () => resolve(Buffer.concat(parts)));
    req.on("error", reject);
  });
}

function credentialOf(headers) {
  if (headers["x-sftpgo-api-key"]) return headers["x-sftpgo-api-key"];
  const authorization = headers.authorization ?? "";
  return authorization.replace(/^Bearer\s+/i, "") || null;
}

function describe(req, body) {
  const host = hostName(req.headers.host);
  const url = new URL(req.url, "http://x");
  return {
    method: req.method,
    url: req.url,
    path: url.pathname,
    query: url.searchParams,
    headers: req.headers,
    body,
    host,
    role: hostRole(host),
    credential: credentialOf(req.headers),
    remotePort: req.socket.remotePort,
  };
}

async function route(request, context) {
  for (const handler of ROUTES[request.role] ?? []) {
    const reply = await handler(request, context);
    if (reply) return reply;
  }
  return json(404, { error: `No route for ${request.method} ${request.path}` });
}

function serviceHandler(context) {
  return async (req, res) => {
    const counted = hostRole(hostName(req.headers.host)) === "objects";
    const ticket = counted ? context.uploads.begin(uploadUrlId(new URL(req.url, "http://x").pathname)) : null;
    if (counted) {
      context.journal.objectStoreBegin();
      res.once("close", () => {
        context.journal.objectStoreEnd();
        ticket.end();
      });
    }
    try {
      const request = describe(req, await readBody(req));
      if (ticket?.owner) request.credential = ticket.owner;
      request.credential = downloadTicketOwner(request, context) ?? request.credential;
      request.uploadTicket = ticket;
      context.journal.record(request);
      const rule = context.rules.take(request);
      // A held request reaches its handler late, as a slow upload lands late.
      if (rule?.faults?.holdRequestMs) await new Promise((done) => setTimeout(done, rule.faults.holdRequestMs));
      const reply = (rule && scriptedReply(rule)) ?? (await route(request, context));
      await deliver(res, reply, rule?.faults ?? {});
    } catch (error) {
      process.stderr.write(`[test-service] ${error?.stack ?? error}\n`);
      if (res.headersSent) return res.destroy();
      res.writeHead(500, { "content-type": "text/plain" });
      res.end(String(error?.stack ?? error));
    }
  };
}

function adminHandler(context) {
  return async (req, res) => {
    try {
      const request = describe(req, await readBody(req));
      await deliver(res, await admin(request, context));
    } catch (error) {
      res.writeHead(500, { "content-type": "text/plain" });
      res.end(String(error?.stack ?? error));
    }
  };
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
}

async function main() {
  const args = options(process.argv.slice(2));
  const root = makePrivateFolder();
  const tls = makeCertificates(root, CERTIFICATE_HOSTS);
  const caPath = args.ca ?? join(root, "ca.pem");
  if (args.ca) publishAuthority(tls.ca, args.ca);

  const accounts = new Map();
  const context = {
    journal: new Journal(),
    rules: new Rules(),
    quotas: new Map(),
    memberTokens: null,
    storageTokens: null,
    objectAccounts: new Set(),
    listings: new Map(),
    uploads: new UploadBook(),
    objectsRoot: join(root, "objects"),
    partsRoot: join(root, "parts"),
    async account(credential) {
      const id = createHash("sha1").update(String(credential)).digest("hex");
      if (!accounts.has(id)) {
        const account = { root: join(root, "storage", id), shares: new Map() };
        await mkdir(account.root, { recursive: true });
        await seedDemoStorage(String(credential), account.root);
        accounts.set(id, account);
      }
      return accounts.get(id);
    },
  };
  const saved = loadSessions(args.sessions);
  const keep = () => saveSessions(args.sessions, context.memberTokens.entries(), context.storageTokens.entries());
  context.memberTokens = new MemberTokens(saved.member, keep);
  context.storageTokens = new StorageTokens(saved.storage, keep);
  await mkdir(context.objectsRoot, { recursive: true });

  const servers = [
    createHttps({ key: tls.key, cert: tls.cert }, serviceHandler(context)),
    createHttp(serviceHandler(context)),
    createHttp(adminHandler(context)),
  ];
  const [https, http, adminPort] = await Promise.all(servers.map(listen));
  installTunnel(servers[1], { https, http });

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    for (const server of servers) server.closeAllConnections?.();
    await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
    process.exit(0);  // the private folder goes with the exit
  };
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, stop);
  if (args.lifetime > 0) setTimeout(stop, args.lifetime * 1000).unref();
  if (args.parent > 0) setInterval(() => parentAlive(args.parent) || stop(), 500).unref();
  // Announced only now: a client that stops the service at once still gets it cleaned up.
  const info = { https, http, admin: adminPort, ca: caPath, certificate: tls.certPath, pid: process.pid };
  process.stdout.write(`${JSON.stringify(info)}\n`);
}

main().catch((error) => {
  process.stderr.write(`[test-service] ${error?.stack ?? error}\n`);
  process.exit(1);
});
