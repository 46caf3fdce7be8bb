// The Share Folder window once the link exists: the link with copy and open, and for a gallery
// its QR code, which can be saved as a JPEG file.
import { useEffect, useRef, useState } from "preact/hooks";
import { openExternalLink } from "../app/externalLink";
import { drawQrCode, saveQrCode } from "./qrCode";

const copiedMs = 2000;

// The clipboard, else a selected read-only field and the system copy command.
async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // refused: the copy command below
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.readOnly = true;
  field.style.position = "fixed";
  field.style.opacity = "0";
  document.body.appendChild(field);
  field.select();
  const copied = document.execCommand("copy");
  field.remove();
  if (!copied) throw new Error("Could not copy the link.");
}

function QrBlock({ link, onError }: { link: string; onError(text: string): void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [drawn, setDrawn] = useState<"drawing" | "drawn" | "failed">("drawing");
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState("");

  useEffect(() => {
    if (!canvas.current) return;
    setDrawn("drawing");
    drawQrCode(canvas.current, link).then(
      () => setDrawn("drawn"),
      () => setDrawn("failed"),
    );
  }, [link]);

  async function save() {
    if (!canvas.current) return onError("Could not draw the QR code.");
    setSaving(true);
    setSaved("");
    try {
      const text = await saveQrCode(canvas.current, link);
      if (text) setSaved(text);
    } catch (error) {
      onError(error instanceof Error && error.message ? error.message : "The QR code could not be saved.");
    } finally {
      setSaving(false);
    }
  }

  return (
    <div class="share-qr">
      <h2>QR code</h2>
      <canvas ref={canvas} aria-label="QR code for this gallery" />
      {drawn === "failed" && <p class="form-error" role="alert">The QR code could not be drawn.</p>}
      <button type="button" class="secondary" disabled={saving || drawn !== "drawn"} onClick={() => void save()}>
        {saving ? "Saving…" : "Save QR code as JPEG"}
      </button>
      {saved && <p class="muted" role="status">{saved}</p>}
    </div>
  );
}

export interface ShareDoneProps {
  link: string;
  note: string | null;
  gallery: boolean;
  close(): void;
  onError(text: string): void;
}

export function ShareDone({ link, note, gallery, close, onError }: ShareDoneProps) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedMs);
    return () => clearTimeout(timer);
  }, [copied]);

  async function copy() {
    try {
      await copyText(link);
      setCopied(true);
    } catch (error) {
      onError(error instanceof Error ? error.message : "Could not copy the link.");
    }
  }

  return (
    <div class="share-done" data-view="done">
      <p>{gallery ? "The gallery is ready." : "The download link is ready."}</p>
      {note && <p class="muted share-note">{note}</p>}
      <p class="share-link"><code>{link}</code></p>
      {gallery && <QrBlock link={link} onError={onError} />}
      <div class="share-buttons">
        <button type="button" class="primary" onClick={() => void copy()}>{copied ? "Copied" : "Copy link"}</button>
        <button type="button" class="secondary" onClick={() => void openExternalLink(link)}>Open</button>
        <button type="button" class="secondary" onClick={close}>Close</button>
      </div>
    </div>
  );
}
