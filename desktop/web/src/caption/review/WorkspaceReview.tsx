// The Review tab as the caption workspace mounts it: the tab, the review dialog over its
// selected item, the shorthand codes of both, the processing photos and the window's file drops.
import { useEffect, useMemo, useRef } from "preact/hooks";
import type { AppSettings } from "../../app/appSettings";
import type { Session } from "../../app/session";
import type { CaptionWorkspaceState } from "../captionWorkspace";
import type { PendingCaption } from "../captionClient";
import { incomingStillProcessing, type IncomingEntry } from "../local/incoming";
import type { WordForms } from "../templateCleanup";
import { templateDefaultsByField, type TemplateLike } from "../templateRender";
import { useTypingLists } from "../typingLists";
import { CaptionReviewDialog } from "./CaptionReviewDialog";
import { itemTemplates } from "./itemTemplates";
import { ReviewTab } from "./ReviewTab";
import { filterReviewed } from "./reviewTabTexts";
import { useReviewWindowDrops } from "./reviewWindowDrops";
import { workspaceNames, workspaceShorthandTable } from "./workspaceCodes";
import { idOf } from "./reviewTypes";

export interface WorkspaceReviewProps {
  session: Session;
  ws: CaptionWorkspaceState;
  settings: AppSettings;
  incoming: readonly IncomingEntry[];
  visible: boolean;
  saveSettings(patch: Partial<AppSettings>): void;
}

const numberOr0 = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const formsOf = (value: unknown): WordForms | null => (value && typeof value === "object" ? (value as WordForms) : null);

/** The incoming photos not yet listed as captions: the workspace refreshes fast while there are any. */
export const processingOf = (ws: CaptionWorkspaceState, incoming: readonly IncomingEntry[]): IncomingEntry[] => incomingStillProcessing(incoming, [...ws.pending.value, ...ws.reviewed.value]);

export function WorkspaceReview({ session, ws, settings, incoming, visible, saveSettings }: WorkspaceReviewProps) {
  const { review, actions } = ws;
  const lists = useTypingLists();
  const config = ws.config.value;
  const table = useMemo(
    () => workspaceShorthandTable({ config, groups: ws.groups.value, people: ws.people.value, serviceCodes: ws.codeReplacements.value, libraryNames: ws.libraryNames.value, lists }),
    [config?.activeGroupIds, ws.groups.value, ws.people.value, ws.codeReplacements.value, lists],
  );
  const names = useMemo(() => workspaceNames({ lists, libraryNames: ws.libraryNames.value }), [lists, ws.libraryNames.value]);
  useEffect(() => void (ws.shorthand.value = table), [table]);

  const pending = ws.pending.value;
  const processing = processingOf(ws, incoming);
  const webActive = ws.webActive();
  const queueEmpty = pending.length === 0 && processing.length === 0;
  const card = useRef<HTMLElement>(null);
  useReviewWindowDrops(visible, card, queueEmpty && webActive, review);

  const selection = review.selectedItem.value;
  const item = review.itemOf(selection);
  const kind = selection?.kind ?? "pending";
  const navigation = kind === "pending" ? pending : filterReviewed(ws.reviewed.value, ws.search.value);
  const itemId = item ? idOf(item) : "";
  const codes = { table, names, trigger: lists.trigger };
  const templates = itemTemplates(config, item);

  return (
    <ReviewTab
      session={session}
      config={config}
      planAccess={ws.planAccess.value}
      pending={pending}
      reviewed={ws.reviewed.value}
      reviewedTotal={ws.reviewedTotal.value}
      search={ws.search.value}
      onSearch={ws.setSearch}
      hasMore={ws.reviewedMore.value}
      loadingMore={ws.loadingMore.value}
      onLoadMore={() => void ws.appendReviewed().catch(() => undefined)}
      processing={processing}
      review={review}
      actions={{
        approveSelected: () => void actions.approveSelected(),
        editMetadataForSelected: () => {
          const all = config?.fieldTemplates;
          review.bulkValues.value = templateDefaultsByField(Array.isArray(all) ? (all as TemplateLike[]) : null);
          review.bulkOpen.value = true;
        },
        applyBulkMetadata: () => void actions.applyBulkMetadata(review.bulkValues.value),
        rejectSelected: () => void actions.rejectSelected(),
        rescanSelected: () => void actions.rescanSelected(review.rescanMinFaceSize.value),
        reopenSelected: () => void actions.reopenSelected(),
        clearSelected: () => void actions.clearSelected(),
        clearHistory: () => void actions.clearHistory(),
      }}
      busy={ws.busy.value}
      webActive={webActive}
      thumbMin={settings.captionReviewThumbMin}
      onThumbMin={(value) => saveSettings({ captionReviewThumbMin: value })}
      localPathFor={ws.localPathFor}
      onConfigSaved={ws.configSaved}
      onRescanned={() => void ws.refresh().catch(() => undefined)}
      codes={codes}
      pendingCardRef={card}
    >
      <CaptionReviewDialog
        session={session}
        open={review.dialogOpen.value && item !== null}
        item={item}
        kind={kind}
        localPathFor={ws.localPathFor}
        fieldValues={review.fieldValues.value}
        onFieldValuesChange={review.editFieldValues}
        navigation={navigation}
        onNavigate={(next) => review.openItem(kind, idOf(next))}
        onClose={review.closeDialog}
        runningAction={ws.busy.value}
        onApprove={item ? (payload) => void actions.approve(item, payload) : undefined}
        onReject={item ? () => void actions.reject(item) : undefined}
        onReopen={(id) => void actions.reopen(id)}
        onRemove={(id) => void actions.remove(id)}
        onIgnorePerson={actions.ignorePerson}
        onMarkBackdropPrint={kind === "pending" ? (faceIndex) => actions.markBackdropPrint(itemId, faceIndex) : undefined}
        onRescan={actions.rescan}
        onIdentifyFace={actions.identifyFace}
        libraryPeople={ws.people.value}
        shorthandCodes={table}
        completions={names}
        completionTrigger={lists.trigger}
        defaultScanFilters={{ minFaceSizePercent: numberOr0(config?.minFaceSizePercent), minFaceSharpness: numberOr0(config?.minFaceSharpness), maxFacesPerImage: numberOr0(config?.maxFacesPerImage) }}
        fieldTemplates={templates}
        guestForms={formsOf(config?.guestForms)}
        pluralForms={formsOf(config?.pluralForms)}
        faceListFormat={typeof config?.faceListFormat === "string" ? config.faceListFormat : null}
      />
    </ReviewTab>
  );
}
