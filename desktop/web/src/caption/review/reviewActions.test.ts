// The review actions against an in-memory caption service: optimistic hiding and its undoing,
// the dialog moving on, the identify and ignore paths, and bulk runs with a bounded number of
// requests in flight.
import { signal } from "@preact/signals";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAllPendingCaptions, type PendingCaption } from "../captionClient";
import type { Config } from "../configRules";
import { toShorthandTable } from "../shorthandCodes";
import { createReviewActions, type ReviewActionState, type ReviewItemRef } from "./reviewActions";
import { scriptedService } from "./testing/scriptedService";

const session = { accessToken: "tok", username: "ana", serverUrl: "https://files.example.test" };
let service: ReturnType<typeof scriptedService>;
let listed: PendingCaption[];

const item = (id: string, extra: Partial<PendingCaption> = {}): PendingCaption => ({ id, filePath: `/Storage/${id}.jpg`, status: "pending", suggestedFieldValues: { caption: `c-${id}` }, ...extra });

function workspace(config: Config = { fieldTemplates: [{ fieldKey: "caption", template: "[PEOPLE,]" }] }) {
  const handled = new Set<string>();
  const dialog = signal<ReviewItemRef | null>(null);
  const state: ReviewActionState = {
    session: () => session,
    config: signal<Config | null>(config),
    pending: signal<PendingCaption[]>([]),
    reviewed: signal<PendingCaption[]>([]),
    search: signal(""),
    error: signal(""),
    busy: signal<string | null>(null),
    selectedPending: signal<ReadonlySet<string>>(new Set()),
    selectedReviewed: signal<ReadonlySet<string>>(new Set()),
    dialogValues: signal({}),
    dialogItem: () => dialog.value,
    openItem: (ref) => (dialog.value = ref),
    closeDialog: () => (dialog.value = null),
    markHandled: (ids) => {
      ids.forEach((id) => handled.add(id));
      state.pending.value = state.pending.value.filter((p) => !handled.has(String(p.id)));
    },
    unmarkHandled: (ids) => ids.forEach((id) => handled.delete(id)),
    refresh: async () => {
      const list = await loadAllPendingCaptions(session);
      state.pending.value = list.filter((p) => !handled.has(String(p.id)));
    },
    resetReviewed: vi.fn(),
    reloadLibrary: vi.fn(async () => undefined),
  };
  const applied: unknown[][] = [];
  const confirm = vi.fn(async () => true);
  const actions = createReviewActions({
    state,
    confirm,
    applyApprovedToLocalJob: async (...args) => (applied.push(args), false),
    shorthandTable: () => toShorthandTable([{ code: "a7", personName: "Sam Keller" }]),
  });
  return { state, actions, dialog, applied, confirm };
}

beforeEach(() => {
  service = scriptedService();
  service.install();
  listed = ["a", "b", "c"].map((id) => item(id));
  service.on("GET", /\/api\/caption\/pending$/, () => ({ status: 200, body: { pending: listed } }));
  const settle = (verb: string) => ({ path }: { path: string }) => {
    const id = path.split("/")[4];
    listed = listed.filter((p) => p.id !== id);
    return { status: 200, body: { success: true, verb } };
  };
  service.on("POST", /\/pending\/[^/]+\/approve$/, settle("approve"));
  service.on("POST", /\/pending\/[^/]+\/reject$/, settle("reject"));
});
afterEach(() => service.uninstall());

const idsOf = (list: PendingCaption[]) => list.map((p) => p.id);

describe("approve and reject from the dialog", () => {
  it("hides the item at once, moves the dialog on, expands codes and hands the caption to the local jobs", async () => {
    const { state, actions, dialog, applied } = workspace();
    await state.refresh();
    dialog.value = { kind: "pending", id: "b" };
    state.selectedPending.value = new Set(["b", "c"]);
    service.hold();
    const done = actions.approve(listed[1]!, { fieldValues: { caption: "/a7 at the line" }, identifiedFaces: [{ faceIndex: 0, personName: "Lee" }] });
    expect(idsOf(state.pending.value)).toEqual(["a", "c"]);
    expect(dialog.value).toEqual({ kind: "pending", id: "c" });
    expect([...state.selectedPending.value]).toEqual(["c"]);
    service.releaseAll();
    await done;
    expect(service.posts(/approve$/)[0]?.json).toEqual({ fieldValues: { caption: "Sam Keller at the line" }, identifiedFaces: [{ faceIndex: 0, personName: "Lee" }] });
    expect(applied).toEqual([[session.serverUrl, "/Storage/b.jpg", { caption: "Sam Keller at the line" }, "b"]]);
    expect(idsOf(state.pending.value)).toEqual(["a", "c"]);
    expect(state.error.value).toBe("");
  });

  it("moves to the new last item after the last one, and closes with none left", async () => {
    const { state, actions, dialog } = workspace();
    await state.refresh();
    dialog.value = { kind: "pending", id: "c" };
    await actions.reject(listed[2]!);
    expect(dialog.value).toEqual({ kind: "pending", id: "b" });
    await actions.reject(listed[1]!);
    await actions.reject(listed[0]!);
    expect(dialog.value).toBeNull();
  });

  it.each([
    ["approve", "Approve failed (500)"],
    ["reject", "Reject failed (500)"],
  ] as const)("brings the item back when the service answers %s with 500", async (verb, text) => {
    service.on("POST", new RegExp(`/${verb}$`), { status: 500, body: {} });
    const { state, actions, applied } = workspace();
    await state.refresh();
    await (verb === "approve" ? actions.approve(listed[0]!, { fieldValues: {} }) : actions.reject(listed[0]!));
    expect(idsOf(state.pending.value)).toEqual(["a", "b", "c"]);
    expect(state.error.value).toBe(text);
    expect(applied).toEqual([]);
  });
});

describe("identify and ignore", () => {
  it.each([
    ["reference_limit", "Lee identified for this caption. The library is already at the reference limit, so this photo was not saved."],
    ["crop_failed", "Lee named on this caption. This face crop could not be saved to the library."],
  ])("keeps the name on the caption when the library did not take the photo (%s)", async (reason, text) => {
    const faces = [{ name: "Lee", boundingBox: { Left: 0.1, Top: 0.1, Width: 0.2, Height: 0.2 } }];
    service.on("POST", /identify-face$/, { status: 200, body: { recognizedFaces: faces, suggestedFieldValues: { caption: "Lee" }, libraryUpdated: false, librarySkipReason: reason } });
    const { state, actions, dialog } = workspace();
    await state.refresh();
    dialog.value = { kind: "pending", id: "a" };
    state.dialogValues.value = { caption: "x", headline: "h" };
    const answer = await actions.identifyFace("a", 0, "Lee");
    expect(answer?.recognizedFaces).toEqual(faces);
    expect(state.dialogValues.value).toEqual({ caption: "Lee", headline: "h" });
    expect(state.error.value).toBe(text);
    expect(state.reloadLibrary).toHaveBeenCalled();
  });

  it("ignores a face without a name through the service and changes the shown configuration only", async () => {
    service.on("POST", /ignore-face$/, { status: 200, body: { ignoredPerson: { personName: "__ignored__:f1", until: null, includeInReview: false } } });
    const { state, actions, dialog } = workspace({ ignoredPeople: [] });
    await state.refresh();
    dialog.value = { kind: "pending", id: "a" };
    await actions.ignorePerson({ personName: " ", until: null, includeInReview: false, faceIndex: 2 });
    expect(service.posts(/ignore-face$/)[0]?.json).toEqual({ faceIndex: 2, until: null, includeInReview: false });
    expect(service.posts(/\/config$/)).toEqual([]);
    expect(state.config.value?.ignoredPeople).toEqual([{ personName: "__ignored__:f1", until: null, includeInReview: false }]);
  });

  it("saves the configuration for a named person, Forever as until null", async () => {
    service.on("POST", /\/api\/caption\/config$/, ({ json }) => ({ status: 200, body: { config: (json as { config: Config }).config } }));
    const { state, actions } = workspace({ ignoredPeople: [{ personName: "Old", until: null }] });
    await actions.ignorePerson({ personName: "Lee ", until: null, includeInReview: true });
    expect((service.posts(/\/config$/)[0]?.json as { config: Config }).config.ignoredPeople).toEqual([
      { personName: "Old", until: null, includeInReview: false },
      { personName: "Lee", until: null, includeInReview: true },
    ]);
    expect(state.config.value?.ignoredPeople).toHaveLength(2);
  });
});

describe("failed and refused dialog actions", () => {
  type Actions = ReturnType<typeof workspace>["actions"];
  it.each([
    ["rescan", /\/rescan$/, (a: Actions) => a.rescan("a", { minFaceSizePercent: 1, minFaceSharpness: 0, maxFacesPerImage: 5 } as never)],
    ["identify", /identify-face$/, (a: Actions) => a.identifyFace("a", 0, "Lee")],
    ["backdrop print", /backdrop-print$/, (a: Actions) => a.markBackdropPrint("a", 0)],
    ["ignore", /ignore-face$/, (a: Actions) => a.ignorePerson({ personName: "", until: null, includeInReview: false, faceIndex: 0 })],
  ])("a failed %s still refreshes the lists", async (_name, path, run) => {
    service.on("POST", path, { status: 500, body: {} });
    const { state, actions, dialog } = workspace({ ignoredPeople: [] });
    await state.refresh();
    dialog.value = { kind: "pending", id: "a" };
    listed = listed.filter((p) => p.id !== "c");
    await expect(run(actions)).rejects.toThrow();
    expect(idsOf(state.pending.value)).toEqual(["a", "b"]);
    expect(state.error.value).not.toBe("");
  });

  it("says why an action did not start while another runs", async () => {
    const { state, actions } = workspace({ ignoredPeople: [] });
    state.busy.value = "rescan";
    await expect(actions.ignorePerson({ personName: "Lee", until: null, includeInReview: false })).rejects.toThrow();
    expect(state.error.value).toBe("Could not ignore person");
  });
});

describe("bulk actions", () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => item(`p${i}`));

  it("approves every selected item with at most six requests in flight, then names the failures", async () => {
    listed = many(14);
    service.on("POST", /\/pending\/p5\/approve$/, { status: 500, body: {} });
    const { state, actions, dialog, confirm } = workspace();
    await state.refresh();
    state.selectedPending.value = new Set(idsOf(listed) as string[]);
    dialog.value = { kind: "pending", id: "p3" };
    await actions.approveSelected();
    expect(confirm).toHaveBeenCalledWith("Approve 14 selected images in their current state?");
    expect(service.posts(/approve$/)).toHaveLength(14);
    expect(service.mostInFlight).toBe(6);
    expect(state.error.value).toBe("Could not approve 1 of 14 images");
    expect(state.selectedPending.value.size).toBe(0);
    expect(dialog.value).toBeNull();
    expect(idsOf(state.pending.value)).toEqual(["p5"]);
    expect(state.busy.value).toBeNull();
  });

  it("reopens selected reviewed items in bounded batches and counts the failures", async () => {
    service.on("POST", /\/reviewed\/[^/]+\/reopen$/, ({ path }) => (path.includes("/r2/") || path.includes("/r7/") ? { status: 500, body: {} } : { status: 200, body: { success: true } }));
    const { state, actions } = workspace();
    state.reviewed.value = Array.from({ length: 9 }, (_, i) => item(`r${i}`, { status: "approved" }));
    state.selectedReviewed.value = new Set(idsOf(state.reviewed.value) as string[]);
    await actions.reopenSelected();
    expect(service.mostInFlight).toBeLessThanOrEqual(6);
    expect(service.posts(/reopen$/)).toHaveLength(9);
    expect(state.error.value).toBe("Reopened 7 of 9; 2 failed");
  });

  it("rescans filtered items one after another, and refuses a size at the limit", async () => {
    listed = [item("f1", { recognizedFaces: [], facesFilteredCount: 2, scanMinFaceSizePercent: 3 }), item("f2", { recognizedFaces: [], facesFilteredCount: 1, scanMinFaceSizePercent: 2 })];
    service.on("POST", /\/rescan$/, ({ path }) => (path.includes("f2") ? { status: 500, body: {} } : { status: 200, body: { item: listed[0] } }));
    const { state, actions } = workspace({ minFaceSharpness: 4 });
    await state.refresh();
    state.selectedPending.value = new Set(["f1", "f2"]);
    await actions.rescanSelected(3);
    expect(state.error.value).toBe("Lower the minimum face size below 3%");
    expect(service.posts(/rescan$/)).toEqual([]);
    await actions.rescanSelected(2.5);
    expect(service.posts(/rescan$/).map((s) => s.json)).toEqual([
      { minFaceSizePercent: 2.5, minFaceSharpness: 4, maxFacesPerImage: 0 },
      { minFaceSizePercent: 1.5, minFaceSharpness: 4, maxFacesPerImage: 0 },
    ]);
    expect(service.mostInFlight).toBe(1);
    expect(state.error.value).toBe("Rescanned 1 of 2; 1 failed");
  });
});

it("asks before clearing the history, naming the search, and resets the reviewed list", async () => {
  service.on("POST", /\/reviewed\/clear$/, { status: 200, body: { success: true, deleted: 4 } });
  const { state, actions, confirm, dialog } = workspace();
  state.search.value = "lee";
  dialog.value = { kind: "reviewed", id: "r1" };
  await actions.clearHistory();
  expect(confirm).toHaveBeenCalledWith("Clear all reviewed caption history? This removes the full history, not only the images shown for this search.");
  expect(state.resetReviewed).toHaveBeenCalled();
  expect(dialog.value).toBeNull();
});

it("opens a reopened item as pending, and closes the dialog on a removed one", async () => {
  service.on("POST", /\/reviewed\/r1\/reopen$/, () => {
    listed = [...listed, item("r1")];
    return { status: 200, body: { success: true, item: { id: "r1" } } };
  });
  service.on("POST", /\/reviewed\/r2\/remove$/, { status: 200, body: { success: true } });
  const { state, actions, dialog } = workspace();
  dialog.value = { kind: "reviewed", id: "r1" };
  await actions.reopen("r1");
  expect(dialog.value).toEqual({ kind: "pending", id: "r1" });
  expect(idsOf(state.pending.value)).toContain("r1");
  dialog.value = { kind: "reviewed", id: "r2" };
  await actions.remove("r2");
  expect(dialog.value).toBeNull();
  expect(state.busy.value).toBeNull();
});
