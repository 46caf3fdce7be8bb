// One uploaded reference photo: its preview with face boxes and face sheet texts, and an entry
// per face to name and add it, or the whole photo when no face was found.
import { useState } from "preact/hooks";
import { faceLabel, facePositions, faceThumbStyle, leftToRight } from "./faceNaming";
import { placeSheetLabels, sheetLabelText } from "./sheetLabels";
import type { ReferenceUploads, UploadItem } from "./referenceUploads";

const pct = (v: unknown) => `${(typeof v === "number" ? v : 0) * 100}%`;

function FaceShot({ item, index, position }: { item: UploadItem; index: number; position: number }) {
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  const box = item.detectedFaces[index]?.boundingBox ?? {};
  const style = size ? faceThumbStyle(size.w, size.h, box, 72) : null;
  return (
    <div class="reference-face-shot" role="img" aria-label={`Face ${position}`}>
      <img
        src={item.previewUrl}
        alt=""
        onLoad={(e) => setSize({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
        style={style ? { width: `${style.width}px`, height: `${style.height}px`, left: `${style.left}px`, top: `${style.top}px`, maxWidth: "none" } : { visibility: "hidden" }}
      />
    </div>
  );
}

export function UploadItemCard({ item, uploads, textNumber }: { item: UploadItem; uploads: ReferenceUploads; textNumber: boolean }) {
  const name = item.file.name;
  const positions = facePositions(item.detectedFaces);
  const overlays = item.documentTextScan?.overlays ?? [];
  const sides = placeSheetLabels(overlays, item.detectedFaces as never);
  const sheet = uploads.selectedSheet.value;
  const face = uploads.selectedFace.value;
  const running = uploads.adding.value;
  const ready = item.status === "ready";
  return (
    <li class="reference-item">
      <div class="caption-row">
        <span class="reference-file">{name}</span>
        <button type="button" class="secondary" aria-label={`Dismiss: Remove ${name}`} onClick={() => uploads.dismiss(item.id)}>
          Dismiss
        </button>
      </div>
      <div class="reference-preview">
        <img src={item.previewUrl} alt={name} />
        {ready
          ? item.detectedFaces.map((f, i) => {
              const label = faceLabel(item, f, i);
              const selected = face?.itemId === item.id && face.index === i;
              const b = f.boundingBox ?? {};
              return (
                <button
                  key={i}
                  type="button"
                  class={`reference-face-box${label.matched ? "" : " unmatched"}${selected ? " selected" : ""}`}
                  style={{ left: pct(b.Left), top: pct(b.Top), width: pct(b.Width), height: pct(b.Height) }}
                  onClick={() => uploads.selectFace(item.id, i)}
                >
                  <span>
                    #{positions[i]} {label.text}
                  </span>
                </button>
              );
            })
          : null}
        {ready
          ? overlays.map((o, k) => {
              const picked = sheet?.itemId === item.id && sheet.index === k;
              const text = String(o.text ?? "");
              const b = o.boundingBox;
              return (
                <button
                  key={`t${k}`}
                  type="button"
                  class={`reference-sheet-text ${o.role === "matched" ? "matched" : "roster"} side-${sides[k]}${picked ? " selected" : ""}`}
                  style={b ? { left: pct(b.Left), top: pct(b.Top), width: pct(b.Width), height: pct(b.Height) } : undefined}
                  aria-label={picked ? `Selected sheet text: ${text}. Click a face to apply.` : `Sheet text: ${text}`}
                  onClick={() => uploads.selectSheetText(item.id, k, text)}
                >
                  <span>{sheetLabelText(text)}</span>
                </button>
              );
            })
          : null}
      </div>
      {item.status === "detecting" ? <p role="status">Detecting faces…</p> : null}
      {item.status === "error" ? <p class="caption-error">{item.error || "Detection failed"}</p> : null}
      {item.documentTextScan?.error ? <p class="caption-error">Face sheet text read failed: {item.documentTextScan.error}</p> : null}
      {sheet?.itemId === item.id ? <p class="caption-hint">Selected “{sheet.text}” — click a face box to apply.</p> : null}
      {ready && item.detectedFaces.length > 0 ? (
        <>
          {leftToRight(item.detectedFaces)
            .filter((i) => !item.skippedFaces[i])
            .map((i) => {
              const f = item.detectedFaces[i]!;
              const added = item.indexedNames[i];
              const locked = added !== undefined || running !== null;
              const position = positions[i] ?? i + 1;
              const field = (label: string, list: "nameDrafts" | "prefixDrafts" | "suffixDrafts" | "numberDrafts" | "nationalityDrafts", placeholder?: string) => (
                <label class="caption-field">
                  <span class="caption-field-label">{label}</span>
                  <input
                    placeholder={placeholder}
                    value={item[list][i] ?? ""}
                    disabled={locked}
                    onFocus={list === "nameDrafts" ? () => uploads.selectFace(item.id, i) : undefined}
                    onInput={(e) => uploads.setDraft(item.id, list, i, e.currentTarget.value)}
                  />
                </label>
              );
              return (
                <div key={i} class="reference-face" role="group" aria-label={`Face ${position}`}>
                  <FaceShot item={item} index={i} position={position} />
                  <div class="reference-face-fields">
                    <div class="caption-row">
                      <strong>Face {position}</strong>
                      {typeof f.confidence === "number" ? <span>{Math.round(f.confidence)}%</span> : null}
                      {item.nameFromMetadata[i] ? <span class="chip">Metadata</span> : null}
                      {item.nameFromDocumentText[i] ? <span class="chip">Face sheet</span> : null}
                      {added !== undefined ? <span class="chip">Added · {added}</span> : null}
                    </div>
                    {field("Name", "nameDrafts", "Person name")}
                    {field("Prefix", "prefixDrafts")}
                    {field("Suffix", "suffixDrafts")}
                    {textNumber ? field("Kit / bib", "numberDrafts") : null}
                    {textNumber ? field("Nationality", "nationalityDrafts") : null}
                    <div class="caption-row">
                      {(f.nameCandidates ?? [])
                        .filter((c) => c.name)
                        .slice(0, 4)
                        .map((c) => (
                          <button key={c.name} type="button" class="chip" disabled={locked} onClick={() => uploads.setDraft(item.id, "nameDrafts", i, String(c.name))}>
                            {c.name}
                          </button>
                        ))}
                    </div>
                    {added === undefined ? (
                      <div class="caption-row">
                        <button type="button" class="primary" disabled={running !== null} onClick={() => void uploads.addFace(item.id, i)}>
                          {running === `${item.id}:${i}` ? "Adding…" : "Add reference"}
                        </button>
                        <button type="button" class="secondary" disabled={running !== null} onClick={() => uploads.skip(item.id, i)}>
                          Skip
                        </button>
                      </div>
                    ) : null}
                  </div>
                </div>
              );
            })}
          <button type="button" class="primary" disabled={running !== null} onClick={() => void uploads.addNamed(item.id)}>
            Add named faces
          </button>
        </>
      ) : null}
      {ready && item.detectedFaces.length === 0 ? (
        <div class="reference-face-fields">
          <p class="caption-hint">No faces detected — you can still add the whole photo.</p>
          {item.manualAdded ? (
            <span class="chip">Added · {item.manualName}</span>
          ) : (
            <>
              <label class="caption-field">
                <span class="caption-field-label">Name</span>
                <input placeholder="Person name" value={item.manualName} disabled={running !== null} onInput={(e) => uploads.setManual(item.id, { manualName: e.currentTarget.value })} />
              </label>
              <label class="caption-field">
                <span class="caption-field-label">Prefix</span>
                <input value={item.manualPrefix} disabled={running !== null} onInput={(e) => uploads.setManual(item.id, { manualPrefix: e.currentTarget.value })} />
              </label>
              <label class="caption-field">
                <span class="caption-field-label">Suffix</span>
                <input value={item.manualSuffix} disabled={running !== null} onInput={(e) => uploads.setManual(item.id, { manualSuffix: e.currentTarget.value })} />
              </label>
              <button type="button" class="primary" disabled={running !== null} onClick={() => void uploads.addManual(item.id)}>
                {running === `${item.id}:manual` ? "Adding…" : "Add to library"}
              </button>
            </>
          )}
        </div>
      ) : null}
    </li>
  );
}
