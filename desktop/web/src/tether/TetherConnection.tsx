// The connection half of the tether setup screen: the block of the chosen mode (memory card,
// Ethernet port and fixed addresses, or this Mac's addresses) and the values the camera's
// FTP settings need, each with a copy button.
import { useId } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import {
  addressRows,
  cameraAddress,
  cameraFolder,
  copyAllText,
  directSubnetMask,
  ethernetPorts,
  hostAddress,
  kindLabel,
  normalizeAddress,
  portShown,
  type TetherMode,
} from "./setupView";
import type { TetherInterface, TetherStatus } from "./tetherCalls";

/** Puts `text` on the clipboard and notes "Copied " + label. */
export type CopyValue = (label: string, text: string) => void;

interface ConnectionProps {
  mode: TetherMode;
  tethering: boolean;
  working: AppSettings;
  interfaces: readonly TetherInterface[];
  status: TetherStatus | null;
  onPatch(change: Partial<AppSettings>): void;
  onCopy: CopyValue;
}

function MemoryCard({ tethering, working, onSavePatch }: Pick<ConnectionProps, "tethering" | "working"> & { onSavePatch(change: Partial<AppSettings>): void }) {
  const removing = working.tetherKeepOnCard === false;
  return (
    <div class="tether-block">
      <h4>USB camera</h4>
      <p class="muted">
        {tethering ? "The box above shows when the camera is ready to shoot." : "Start tethering, then connect the camera. Only photos from this session are copied."}
      </p>
      <div class="tether-modes" role="radiogroup" aria-label="Memory card">
        {([["Keep on card", true], ["Remove from card", false]] as const).map(([label, keep]) => (
          <label key={label} class={`mode${removing !== keep ? " current" : ""}`}>
            <input type="radio" name="tether-card" checked={removing !== keep} onChange={() => onSavePatch({ tetherKeepOnCard: keep })} />
            {label}
          </label>
        ))}
      </div>
      <p class="muted">
        {removing
          ? "Each photo is copied to this Mac and then removed from the memory card."
          : "Each photo is copied to this Mac and also stays on the memory card."}
      </p>
    </div>
  );
}

function DirectEthernet({ tethering, working, status, interfaces, chosenPort, onPatch }: ConnectionProps & { chosenPort: TetherInterface | null }) {
  const id = useId();
  const ports = ethernetPorts(interfaces);
  const port = portShown(working.tetherPort);
  return (
    <div class="tether-block">
      <label class="field" for={`${id}-port`}>Ethernet port</label>
      {ports.length ? (
        <select id={`${id}-port`} value={chosenPort?.serviceName ?? ""} disabled={tethering} onChange={(e) => onPatch({ tetherEthernetService: e.currentTarget.value })}>
          {ports.map((p) => (
            <option key={p.serviceName} value={p.serviceName}>
              {p.serviceName + (p.linkActive ? " · cable connected" : " · no cable")}
            </option>
          ))}
        </select>
      ) : (
        <p class="muted">No Ethernet port found. Connect a USB-C Ethernet adapter and wait a moment.</p>
      )}
      <h4>Camera FTP settings</h4>
      <p>{"FTP host: " + normalizeAddress(hostAddress("direct_ethernet", status, interfaces) ?? "")}</p>
      <p>{"FTP port: " + port}</p>
      <p class="muted">Automatic IP on the camera is fine if it can reach that host. If it cannot find the server, switch the camera to manual:</p>
      <p>{"Camera IP: " + normalizeAddress(cameraAddress("direct_ethernet", status) ?? "")}</p>
      <p>{"Subnet mask: " + directSubnetMask}</p>
      {chosenPort && !chosenPort.linkActive ? (
        <p class="tether-warning">{"No cable on " + chosenPort.serviceName + ". Plug the camera in, or pick the port that shows “cable connected”."}</p>
      ) : null}
      <p class="muted">{"Manual values are already three digits — do not add a leading zero. Set the camera FTP port to " + port + " (not 21)."}</p>
    </div>
  );
}

function Addresses({ interfaces, onCopy }: Pick<ConnectionProps, "interfaces" | "onCopy">) {
  const rows = addressRows(interfaces);
  if (!rows.length) return <p class="muted">No network address yet. Connect Wi-Fi or Ethernet, then refresh this page.</p>;
  return (
    <ul class="tether-addresses">
      {rows.map((row) => {
        const address = normalizeAddress(row.ipv4 ?? "");
        return (
          <li key={row.device}>
            <span>{`${kindLabel(row.kind)} · ${row.serviceName}${row.linkActive ? "" : " (inactive)"}`}</span>
            <code>{address}</code>
            <button type="button" class="secondary" aria-label={`Copy ${row.serviceName} IP`} onClick={() => onCopy(address, address)}>
              Copy
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function ModeBlock(props: ConnectionProps & { chosenPort: TetherInterface | null; onSavePatch(change: Partial<AppSettings>): void }) {
  if (props.mode === "usb") return <MemoryCard {...props} />;
  if (props.mode === "direct_ethernet") return <DirectEthernet {...props} />;
  return <Addresses {...props} />;
}

export function CameraValuesCard(props: ConnectionProps & { copied: string | null }) {
  const { mode, tethering, working, status, interfaces, onPatch, onCopy } = props;
  const id = useId();
  const host = hostAddress(mode, status, interfaces);
  const shownHost = host ? normalizeAddress(host) : null;
  const camera = cameraAddress(mode, status);
  const port = portShown(working.tetherPort);
  const rows: [string, string | null][] = [
    ["Host", shownHost],
    ["Port", String(port)],
    ["User", working.tetherUsername],
    ["Password", working.tetherPassword],
    ["Folder", cameraFolder],
  ];
  const all = copyAllText({ host: shownHost, port: working.tetherPort, cameraIp: camera ? normalizeAddress(camera) : null, mode, username: working.tetherUsername, password: working.tetherPassword });
  return (
    <div class="tether-block">
      <div class="tether-login">
        <label class="field" for={`${id}-user`}>FTP username</label>
        <label class="field" for={`${id}-password`}>FTP password</label>
        <label class="field" for={`${id}-port`}>FTP port</label>
        <input id={`${id}-user`} type="text" value={working.tetherUsername} disabled={tethering} onInput={(e) => onPatch({ tetherUsername: e.currentTarget.value })} />
        <input id={`${id}-password`} type="text" autoComplete="off" value={working.tetherPassword} disabled={tethering} onInput={(e) => onPatch({ tetherPassword: e.currentTarget.value })} />
        <input
          id={`${id}-port`}
          type="number"
          min={1}
          max={65535}
          step={1}
          value={working.tetherPort || ""}
          disabled={tethering}
          aria-describedby={`${id}-port-help`}
          onInput={(e) => onPatch({ tetherPort: e.currentTarget.value === "" ? 0 : Number(e.currentTarget.value) })}
        />
      </div>
      <p id={`${id}-port-help`} class="muted">
        The camera port must match this exactly. Most cameras default to 21; this app uses 2121 so macOS does not need administrator rights. If the camera says it cannot find the server, check this port first.
      </p>
      <div class="card tether-values">
        <h4>
          Camera FTP settings{" "}
          <button type="button" class="secondary" onClick={() => onCopy("All settings", all)}>
            Copy all
          </button>
        </h4>
        <dl>
          {rows.map(([label, value]) => (
            <div key={label} class="tether-value-row">
              <dt>{label}</dt>
              {label === "Host" && value === null ? (
                <dd class="muted">Host IP will appear when this Mac is on a network.</dd>
              ) : (
                <dd>
                  <code>{value}</code>{" "}
                  <button type="button" class="secondary" aria-label={`Copy ${label}`} onClick={() => onCopy(label, value ?? "")}>
                    Copy
                  </button>
                </dd>
              )}
            </div>
          ))}
        </dl>
        <p class="live-region" aria-live="polite">
          {props.copied ? `Copied ${props.copied}` : ""}
        </p>
      </div>
    </div>
  );
}
