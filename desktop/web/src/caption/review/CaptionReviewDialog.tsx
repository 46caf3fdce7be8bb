// The caption review dialog: one pending or reviewed photo with its preview and face boxes, the
// Faces and Metadata tabs, and the actions. Arrow keys move through the list unless a text
// field has the focus.
import { useEffect, useRef, useState } from "preact/hooks";
import { scanCountLabel } from "../configRules";
import { mergeNameLists } from "../nameCompletion";
import { itemStatusLabel, reviewDisplayName } from "../peopleRules";
import { proxyThumbnailUrl } from "../../viewer/previewUrls";
import { isTextEntryTarget, mergePanelValues, neighbourPreloads, openingTab, type Preload, type ReviewTab } from "./dialogRules";
import { FaceReviewPanel } from "./FaceReviewPanel";
import { MetadataSection } from "./MetadataSection";
import { DIALOG_PROXY_WIDTH, faceBoxMarks } from "./previewRules";
import { RescanOptions } from "./RescanOptions";
import { ReviewActionButtons } from "./ReviewActionButtons";
import { ReviewPreview } from "./ReviewPreview";
import type { CaptionReviewDialogProps, FaceApprovalPayload, FieldValues, RescanFilters } from "./reviewTypes";
import "./reviewDialog.css";
import { idOf } from "./reviewTypes";

export type { CaptionReviewDialogProps } from "./reviewTypes";

// Held while the dialog is open, so the browser keeps fetching and caching them.
function usePreloads(preloads: readonly Preload[]) {
  const held = useRef<HTMLImageElement[]>([]);
  const key = preloads.map((p) => p.url).join("\n");
  useEffect(() => {
    held.current = preloads.map(({ url, priority }) => {
      const img = new Image();
      img.decoding = "async";
      (img as HTMLImageElement & { fetchPriority?: string }).fetchPriority = priority;
      img.src = url;
      return img;
    });
    return () => void (held.current = []);
  }, [key]);
}


export function CaptionReviewDialog(props: CaptionReviewDialogProps) {
  const { open, item, kind, session, navigation, runningAction } = props;
  const latest = useRef(props);
  latest.current = props;
  const id = idOf(item);
  const [tab, setTab] = useState<ReviewTab>("faces");
  const [selectedFace, setSelectedFace] = useState<number | null>(null);
  const [showBoxes, setShowBoxes] = useState(true);
  const [panelRound, setPanelRound] = useState(0);
  const edited = useRef(new Set<string>());
  const facePayload = useRef<FaceApprovalPayload>({});
  const [disregard, setDisregard] = useState<(() => void) | null>(null);
  const shownId = useRef(id);
  if (shownId.current !== id) {
    shownId.current = id;
    facePayload.current = {};
  }

  useEffect(() => {
    edited.current = new Set();
    setSelectedFace(null);
    if (!open) return setTab("faces");
    if (item) setTab(openingTab(item));
  }, [open, id]);

  const index = navigation.findIndex((n) => idOf(n) === id);
  const move = (step: number) => {
    const next = navigation[index + step];
    if (index >= 0 && next) latest.current.onNavigate(next);
  };
  const moveRef = useRef(move);
  moveRef.current = move;

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      // Escape closes from a field too; a menu that took the Escape for itself prevents it.
      if (e.key === "Escape") {
        if (!e.defaultPrevented) latest.current.onClose();
        return;
      }
      if (isTextEntryTarget(e.target)) return;
      if (e.key === "ArrowLeft") moveRef.current(-1);
      else if (e.key === "ArrowRight") moveRef.current(1);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);

  usePreloads(open ? neighbourPreloads(navigation, index, (n) => proxyThumbnailUrl(session, String(n.filePath ?? ""), DIALOG_PROXY_WIDTH)) : []);

  if (!open || !item) return null;
  const values = props.fieldValues ?? {};
  const storagePath = String(item.filePath ?? "");
  const localPath = props.localPathFor(storagePath);
  const pending = kind === "pending";
  const busy = runningAction !== null;
  const names = mergeNameLists(props.completions, props.libraryPeople.map((p) => String(p.personName ?? "")));
  const faces = Array.isArray(item.recognizedFaces) ? (item.recognizedFaces as Record<string, unknown>[]) : [];
  const hasBoxes = faceBoxMarks(faces).length > 0;
  const scans = scanCountLabel(item.scanUnits);
  const applyError = typeof item.applyError === "string" && item.applyError ? <p class="caption-error">{item.applyError}</p> : null;

  const approve = (fieldValues: FieldValues, payload: FaceApprovalPayload) =>
    latest.current.onApprove?.({ ...payload, fieldValues, ...(edited.current.size ? { editedFieldKeys: [...edited.current] } : {}) });
  const editField = (key: string, value: string) => {
    edited.current.add(key);
    latest.current.onFieldValuesChange?.({ ...(latest.current.fieldValues ?? {}), [key]: value });
  };
  const panelValues = (next: FieldValues, removed: string[]) =>
    latest.current.onFieldValuesChange?.(mergePanelValues(latest.current.fieldValues ?? {}, next, edited.current, removed, latest.current.fieldTemplates));
  const rescan = async (filters: RescanFilters) => {
    await latest.current.onRescan?.(id, filters);
    edited.current = new Set();
    setPanelRound((n) => n + 1);
  };
  const selectFace = (i: number | null) => {
    setSelectedFace(i);
    if (i !== null) setTab("faces");
  };

  const metadata = <MetadataSection item={item} kind={kind} values={values} onChange={editField} table={props.shorthandCodes} names={names} trigger={props.completionTrigger} disabled={busy} />;
  const actions = (
    <ReviewActionButtons
      kind={kind}
      id={id}
      runningAction={runningAction}
      onApprove={() => approve(latest.current.fieldValues ?? {}, facePayload.current)}
      onReject={props.onReject}
      onDisregard={pending ? disregard : null}
      onReopen={props.onReopen}
      onRemove={props.onRemove}
    />
  );
  const faceTab = props.onIdentifyFace ? (
    <>
      {props.onRescan && <RescanOptions item={item} defaults={props.defaultScanFilters} disabled={busy} onRescan={rescan} />}
      <FaceReviewPanel
        key={`${id}:${panelRound}`}
        item={item}
        libraryPeople={props.libraryPeople}
        shorthandCodes={props.shorthandCodes}
        completions={props.completions}
        completionTrigger={props.completionTrigger}
        disabled={busy}
        selectedFace={selectedFace}
        onSelectFace={selectFace}
        onIdentifyFace={(faceIndex, name) => latest.current.onIdentifyFace!(id, faceIndex, name)}
        onIgnorePerson={(request) => latest.current.onIgnorePerson?.(request) ?? Promise.resolve()}
        onMarkBackdropPrint={pending && props.onMarkBackdropPrint ? (i) => latest.current.onMarkBackdropPrint!(i) : undefined}
        onPayloadChange={(payload) => (facePayload.current = payload)}
        onRequestApprove={(fieldValues, payload) => approve(mergePanelValues(latest.current.fieldValues ?? {}, fieldValues, edited.current, [], latest.current.fieldTemplates), payload)}
        onDisregardChange={(available, action) => setDisregard(() => (available ? action : null))}
        fieldValues={values}
        onFieldValuesChange={panelValues}
        fieldTemplates={props.fieldTemplates}
        guestForms={props.guestForms}
        pluralForms={props.pluralForms}
        faceListFormat={props.faceListFormat}
      />
    </>
  ) : (
    <p class="caption-hint">Face review is unavailable for this image.</p>
  );

  return (
    <div class="caption-backdrop review-backdrop" onClick={(e) => e.target === e.currentTarget && latest.current.onClose()}>
      <div class="caption-dialog review-dialog" role="dialog" aria-modal="true" aria-label={reviewDisplayName(storagePath, localPath)}>
        <header class="review-header">
          <h2>{reviewDisplayName(storagePath, localPath)}</h2>
          <span class="review-status">{pending ? "Pending" : itemStatusLabel(item)}</span>
          {scans && <span class="review-scans">{scans}</span>}
          <span class="review-header-gap" />
          {navigation.length > 1 && (
            <>
              <button type="button" class="secondary" disabled={index <= 0} onClick={() => move(-1)}>Prev</button>
              <button type="button" class="secondary" disabled={index < 0 || index >= navigation.length - 1} onClick={() => move(1)}>Next</button>
            </>
          )}
          <button type="button" class="secondary" onClick={() => latest.current.onClose()}>Close</button>
        </header>
        <div class={`review-body${pending ? " is-split" : ""}`}>
          <div class="review-photo">
            {pending && actions}
            <div class="caption-row review-preview-bar">
              {hasBoxes && (
                <button type="button" class="secondary" onClick={() => setShowBoxes(!showBoxes)}>
                  {showBoxes ? "Hide Face Boxes" : "Show Face Boxes"}
                </button>
              )}
              <span class="caption-hint">Click a person to review them, or the photo to zoom to 100%</span>
            </div>
            <ReviewPreview session={session} item={item} localPath={localPath} showBoxes={showBoxes && hasBoxes} selectedFace={selectedFace} onSelectFace={selectFace} />
          </div>
          {pending ? (
            <div class="review-details">
              <div class="caption-tabs" role="tablist" aria-label="Review details">
                {(["faces", "metadata"] as const).map((t) => (
                  <button key={t} type="button" role="tab" aria-selected={tab === t} class={`caption-tab${tab === t ? " current" : ""}`} onClick={() => setTab(t)}>
                    {t === "faces" ? "Faces" : "Metadata"}
                  </button>
                ))}
              </div>
              {/* Both stay mounted, so the face choices and their payload survive a change of tab. */}
              <div role="tabpanel" aria-label="Faces" hidden={tab !== "faces"}>{faceTab}</div>
              <div role="tabpanel" aria-label="Metadata" hidden={tab !== "metadata"}>{metadata}</div>
              {applyError}
            </div>
          ) : (
            <div class="review-details">
              {metadata}
              {applyError}
              {actions}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
