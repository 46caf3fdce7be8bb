// The plain-HTTP port doubles as a forward proxy for the service's own host names, so that a
// client that addresses the hosts by name on the standard port (a web view, or the app in
// `make run`) reaches this process: CONNECT opens a tunnel to the HTTPS port, and a request in
// absolute form ("GET http://host/path") is served like any other. Tunnels to any other host
// are refused, so the proxy never reaches past this process.
import { connect } from "node:net";
import { hostRole } from "./hosts.mjs";

const TUNNEL_PORTS = new Set(["443", "80"]);

// "host:port" of a CONNECT request; null when it is malformed.
export function tunnelTarget(authority) {
  const match = /^([a-z0-9.-]+):(\d{1,5})$/i.exec(authority ?? "");
  return match ? { host: match[1].toLowerCase(), port: match[2] } : null;
}

export function acceptsTunnel(target) {
  return target !== null && TUNNEL_PORTS.has(target.port) && hostRole(target.host) !== null;
}

export function installTunnel(server, ports) {
  server.on("connect", (req, client, head) => {
    const target = tunnelTarget(req.url);
    if (!acceptsTunnel(target)) {
      client.end("HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const upstream = connect(target.port === "443" ? ports.https : ports.http, "127.0.0.1", () => {
      client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    const close = () => {
      upstream.destroy();
      client.destroy();
    };
    upstream.on("error", close);
    client.on("error", close);
  });
}
