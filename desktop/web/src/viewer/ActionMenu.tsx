// The menu of actions on the selected photos, opened at the pointer and kept inside the window.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { ViewerAction } from "./actionRunner";
import { editorDisplayName } from "./actionRunner";

export interface ActionMenuProps {
  x: number;
  y: number;
  busy: boolean;
  editorPath: string;
  signedIn: boolean;
  onChoose: (action: ViewerAction) => void;
  onClose: () => void;
}

const margin = 8;

/** Where the menu goes so that it stays 8 px inside the window (240 × 280 before it is measured). */
export function menuPosition(x: number, y: number, size: { width: number; height: number } | null, window: { width: number; height: number }) {
  const { width, height } = size ?? { width: 240, height: 280 };
  return {
    left: Math.max(margin, Math.min(x, window.width - width - margin)),
    top: Math.max(margin, Math.min(y, window.height - height - margin)),
  };
}

export function ActionMenu({ x, y, busy, editorPath, signedIn, onChoose, onClose }: ActionMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    if (box && box.width > 0) setSize({ width: box.width, height: box.height });
    ref.current?.querySelector<HTMLElement>("[role=menuitem]:not([disabled])")?.focus();
  }, []);
  useEffect(() => {
    const down = (e: MouseEvent) => ref.current && !ref.current.contains(e.target as Node) && onClose();
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    document.addEventListener("mousedown", down, true);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", down, true);
      document.removeEventListener("keydown", key);
    };
  }, [onClose]);
  const name = editorPath ? editorDisplayName(editorPath) : "";
  const items: [ViewerAction, string, boolean][] = [
    ["trash", "Delete", false],
    ["airdrop", "AirDrop previews", false],
    ["editor", name ? `Open in ${name}` : "Open", false],
    ["caption", "Send to AI-Caption", !signedIn],
    ["watch", "Send to Sync Watch Folder", !signedIn],
    ["upload", "Upload", !signedIn],
  ];
  const at = menuPosition(x, y, size, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div ref={ref} role="menu" aria-label="Photo actions" class="viewer-menu" style={{ position: "fixed", left: `${at.left}px`, top: `${at.top}px` }}>
      {items.map(([action, label, off]) => (
        <button type="button" role="menuitem" key={action} disabled={busy || off} onClick={() => onChoose(action)}>
          {label}
        </button>
      ))}
    </div>
  );
}
