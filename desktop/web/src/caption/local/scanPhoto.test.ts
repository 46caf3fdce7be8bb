import { afterEach, describe, expect, it, vi } from "vitest";
import { testSession } from "../../storage/testing/fakeService";
import { watchShell } from "../../storage/testing/watchFixture";
import { sendPhotoForCaption } from "./scanPhoto";
import type { LocalCaptionServices } from "./services";

// Resolvable by hand, so that a test decides which of the two steps ends first.
function gate() {
  let open!: () => void;
  let fail!: (error: Error) => void;
  const done = new Promise<void>((resolve, reject) => ((open = resolve), (fail = reject)));
  return { done, open, fail };
}

function services(storeThumb: () => Promise<unknown>, sendScan: () => Promise<void>): LocalCaptionServices {
  const unused = async () => {
    throw new Error("not used here");
  };
  return {
    loadConfig: unused,
    loadPending: unused,
    loadReviewed: unused,
    ensureFolder: unused,
    listFolder: unused,
    applyCaption: unused,
    alertFailure: unused,
    heifAsJpeg: async (file) => file,
    prepare: async (file) => file,
    storeThumb: vi.fn(storeThumb),
    sendScan: vi.fn(sendScan),
  };
}

describe("sendPhotoForCaption", () => {
  let uninstall = () => {};
  afterEach(() => uninstall());

  const start = (storeThumb: () => Promise<unknown>, sendScan: () => Promise<void>) => {
    const shell = watchShell([]);
    uninstall = shell.uninstall;
    shell.shell.handle("read_local_file_base64", () => "/9j/4A==");
    const fakes = services(storeThumb, sendScan);
    let ended: string | null = null;
    const run = sendPhotoForCaption(testSession(), "/Watch/a.jpg", ".ferrylane-local-scan-a.jpg", fakes).then(
      () => (ended = "ok"),
      (error: Error) => (ended = error.message),
    );
    return { fakes, run, ended: () => ended };
  };

  it("sends while the thumbnail is written and ends only once both have", async () => {
    const thumb = gate();
    const send = gate();
    const { fakes, run, ended } = start(() => thumb.done, () => send.done);
    await vi.waitFor(() => expect(fakes.sendScan).toHaveBeenCalled());
    expect(fakes.storeThumb).toHaveBeenCalled();
    send.open();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ended()).toBeNull();
    thumb.open();
    await run;
    expect(ended()).toBe("ok");
  });

  it.each([
    ["a failed thumbnail write is ignored", new Error("disk full"), null, "ok"],
    ["a failed send fails the step after the write ends", null, new Error("Upload failed"), "Upload failed"],
  ])("%s", async (_case, thumbFailure, sendFailure, outcome) => {
    const thumb = gate();
    const { run, ended } = start(
      () => thumb.done,
      async () => {
        if (sendFailure) throw sendFailure;
      },
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ended()).toBeNull();
    if (thumbFailure) thumb.fail(thumbFailure);
    else thumb.open();
    await run;
    expect(ended()).toBe(outcome);
  });
});
