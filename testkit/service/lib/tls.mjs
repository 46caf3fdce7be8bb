// A throw-away certificate authority and one server certificate for every test host, made
// with the openssl command into a private temporary folder.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

function openssl(args, cwd) {
  execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
}

const EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];

export function makeCertificates(folder, hosts) {
  openssl(
    ["req", "-x509", ...EC_KEY, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
      "-subj", "/CN=Ferry Lane Test Authority",
      "-addext", "basicConstraints=critical,CA:TRUE",
      "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
    folder,
  );
  openssl(["req", ...EC_KEY, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=ferrylane.localhost"], folder);
  const names = [...hosts.map((host) => `DNS:${host}`), "IP:127.0.0.1"].join(",");
  writeFileSync(
    join(folder, "server.ext"),
    [
      `subjectAltName=${names}`,
      "basicConstraints=CA:FALSE",
      "keyUsage=critical,digitalSignature",
      "extendedKeyUsage=serverAuth",
      "",
    ].join("\n"),
  );
  openssl(
    ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
      "-out", "server.pem", "-days", "3", "-extfile", "server.ext"],
    folder,
  );
  const made = {
    ca: readFileSync(join(folder, "ca.pem")),
    key: readFileSync(join(folder, "server.key")),
    cert: readFileSync(join(folder, "server.pem")),
    certPath: join(folder, "server.pem"),
  };
  // Nothing signs with the authority again and the server key is held in memory: neither
  // private key stays on disk.
  for (const file of ["ca.key", "server.key", "server.csr", "ca.srl"]) rmSync(join(folder, file), { force: true });
  return made;
}

// Writes the authority where a client build looks for it; readers never see half a file.
export function publishAuthority(pem, path) {
  mkdirSync(dirname(path), { recursive: true });
  const temp = join(dirname(path), `.ca-${process.pid}-${Date.now()}.tmp`);
  writeFileSync(temp, pem, { mode: 0o644 });
  renameSync(temp, path);
}
