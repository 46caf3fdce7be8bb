// The download watcher's failure list, fed the back end's own texts of download_remote_file.
import { describe, expect, it } from "vitest";
import { explainDownloadFailure } from "./downloadFailure";

const generic = "The file could not be downloaded. Leave it in the watch folder and the app will retry on the next check when possible.";

describe("back-end download failures", () => {
  it.each([
    ['Download failed (404 Not Found \u2014 {"error":"not found","message":"file gone"})', 404, "File not found"],
    ["Download failed (403 Forbidden)", 403, "Access denied"],
    ["Download failed (401 Unauthorized \u2014 Bearer token expired)", 401, "Access denied"],
    ["Download failed (504 Gateway Timeout)", 504, "Download timed out"],
    ["Download failed (429 Too Many Requests)", 429, "Too many requests"],
    ["Download failed (502 Bad Gateway \u2014 <html><body>bad gateway</body></html>)", 502, "Server temporarily unavailable"],
    ["Download failed (599 <unknown status code>)", 599, "Download failed (599)"],
    ["Network error: Failed to connect to f000.objects.localhost port 443 after 3 ms: Couldn't connect to server", null, "Download failed"],
    ["Network error: Operation timed out after 180001 milliseconds with 1000 out of 5000 bytes received", null, "Download failed"],
    ["Incomplete download: got 600 bytes, Content-Length was 1000", null, "Download failed"],
    ["Incomplete download: got 500 bytes, remote size was 700", null, "Download failed"],
    ["Incomplete write: disk has 512 bytes, expected 600", null, "Download failed"],
    ["Download was empty", null, "Download failed"],
    ["Download URL host is not allowed", null, "Download failed"],
    ["Missing storage credentials", null, "Download failed"],
    ["No such file or directory (os error 2)", null, "Could not save file"],
  ])("%s", (message, code, title) => {
    const explained = explainDownloadFailure(message);
    expect([explained.code, explained.title]).toEqual([code, title]);
  });

  it("keeps the service's own words for a server error and for unknown codes", () => {
    expect(explainDownloadFailure('Download failed (500 Internal Server Error \u2014 {"error":"Internal","message":"disk quota exceeded"})').explanation).toBe(
      "Internal: disk quota exceeded",
    );
    expect(explainDownloadFailure("Download failed (500 Internal Server Error)").explanation).toBe(
      "The storage server hit an internal error while preparing the file. Try again shortly.",
    );
    expect(explainDownloadFailure("Download failed (599 <unknown status code>)").explanation).toBe(generic);
    expect(explainDownloadFailure("Download failed (599 <unknown status code> \u2014 busy)").explanation).toBe("busy");
    expect(explainDownloadFailure("Storage answered 503 twice").title).toBe("Server temporarily unavailable");
  });
});
