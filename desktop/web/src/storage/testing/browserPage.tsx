// Test-only: what the browser tests drive of the storage client inside a page of the built
// interface. The tests bundle this file themselves and add it to a signed-in page; the app's
// own build never includes it.
import { render } from "preact";
import { pageSession } from "../../app/testing/pageSession";
import { invoke } from "../../shell/ipc";
import { renameBeforeUpload, type RenameSettings } from "../localRename";
import { QuotaExceededUploadError, showQuotaNotice } from "../quotaNotice";
import { reserveAllowance } from "../allowance";
import { StorageFolderPicker, type StorageFolderPickerProps } from "../StorageFolderPicker";
import { uploadLocalPath, uploadToFolder, type UploadOptions } from "../uploadClient";

const { signedIn } = pageSession();

const failureOf = (error: unknown) => ({
  name: error instanceof Error ? error.name : "",
  message: error instanceof Error ? error.message : String(error),
});

// Every call answers ["ok", value] or ["err", {name, message}], so tests read failures as data.
const answered = async <T,>(run: () => Promise<T>): Promise<["ok", T] | ["err", { name: string; message: string }]> => {
  try {
    return ["ok", await run()];
  } catch (error) {
    return ["err", failureOf(error)];
  }
};

let pickerProps: Partial<StorageFolderPickerProps> = {};
const pickerHost = document.createElement("div");
pickerHost.id = "storage-test-picker";
// It sits outside the app's root, on the page's own white: it takes the app's background, as
// it would inside a screen, in either appearance.
pickerHost.style.background = "var(--bg)";

const storageTest = {
  session: () => answered(async () => ({ accessToken: (await signedIn()).accessToken, serverUrl: (await signedIn()).serverUrl })),
  uploadLocalPath: (folder: string, localPath: string, options: UploadOptions = {}) =>
    answered(async () => uploadLocalPath(await signedIn(), folder, localPath, options)),
  uploadToFolder: (folder: string, localPath: string, name: string, size: number) =>
    answered(async () => uploadToFolder(await signedIn(), folder, localPath, name, size, `upload:${localPath}`)),
  // What an uploader does with a refused allowance: the notice, and the file kept for later.
  reserveOrNotify: (bytes: number) =>
    answered(async () => {
      try {
        return await reserveAllowance(await signedIn(), bytes);
      } catch (error) {
        if (error instanceof QuotaExceededUploadError) void showQuotaNotice(error.kind, error.planKey);
        throw error;
      }
    }),
  renameBeforeUpload: (file: { name: string; path: string; size: number }, rename: RenameSettings, extra: Record<string, string>) =>
    answered(async () => renameBeforeUpload(await signedIn(), file, rename, extra)),
  boardSnapshot: () => invoke("transfer_board_snapshot"),
  // Mounts the picker, or renders it again with changed properties; the last chosen path is kept.
  showPicker: (props: Partial<StorageFolderPickerProps>) =>
    answered(async () => {
      const current = await signedIn();
      if (!pickerHost.isConnected) document.body.prepend(pickerHost);
      pickerProps = { ...pickerProps, ...props };
      const chosen = (path: string) => ((window as unknown as { __pickerChosen: string[] }).__pickerChosen ??= []).push(path);
      render(<StorageFolderPicker session={current} value="/Storage" onChange={chosen} {...pickerProps} />, pickerHost);
      return true;
    }),
};

(window as unknown as { __storageTest: typeof storageTest }).__storageTest = storageTest;
