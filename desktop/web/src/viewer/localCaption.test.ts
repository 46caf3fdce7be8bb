import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { findHeifXmp } from "./heifXmpLookup";
import { applyLocalCaption, heifAsJpegFile, isHeifPath, isInsideFolder, writeLocalCaption } from "./localCaption";
import { base64FromBytes, bytesFromBase64 } from "./localFileBytes";
import { concat, putU16, putU32, utf8 } from "./metadata/bytes";
import { box, buildHeif, fullBox, image, xmpItem } from "./metadata/testing/heifBuilder";
import { app0, jpeg } from "./metadata/testing/jpegBuilder";

const rename = vi.hoisted(() => ({ renameCaptionedFile: vi.fn() }));
vi.mock("../storage/localRename", () => rename);

const ratedPacket = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="4" xmp:Label="Red"/></rdf:RDF></x:xmpmeta>`;
const png = concat([Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10), Uint8Array.of(0, 0, 0, 0), utf8("IEND"), putU32(0xae426082)]);

let shell: FakeShell;
let uninstall: () => void;
let files: Map<string, Uint8Array>;

beforeEach(() => {
  files = new Map();
  shell = createFakeShell();
  uninstall = shell.install();
  shell.handle("read_local_file_base64", (a) => {
    const bytes = files.get((a as { path: string }).path);
    if (!bytes) throw "Local file was not found";
    return base64FromBytes(bytes);
  });
  shell.handle("write_downloaded_file", (a) => {
    const { path, dataBase64 } = a as { path: string; dataBase64: string };
    files.set(path, bytesFromBase64(dataBase64));
    return null;
  });
  rename.renameCaptionedFile.mockReset();
});
afterEach(() => uninstall());

const text = (path: string) => new TextDecoder().decode(files.get(path));

describe("writing a caption into a local photo", () => {
  it("skips captions that clean away without reading the photo", async () => {
    expect(await writeLocalCaption("/p/a.jpg", { caption: "  ", headline: "{city}" })).toBe("skipped");
    expect(shell.calls).toEqual([]);
  });

  it.each<[string, string, Uint8Array]>([
    ["/p/a.jpg", "jpeg", jpeg(app0())],
    ["/p/a.png", "png", png],
    ["/p/a.HEIC", "heif", buildHeif({ items: [image(1)] })],
  ])("writes %s as %s with the stage marks", async (path, kind, bytes) => {
    files.set(path, bytes);
    expect(await writeLocalCaption(path, { caption: "Harbour at dawn" }, () => new Date("2024-05-06T07:08:09.010Z"))).toBe(kind);
    expect(text(path)).toContain("Harbour at dawn");
    expect(text(path)).toContain("2024-05-06T07:08:09.010Z");
    expect(text(path)).toMatch(/LocalApply[^>]*>?caption|LocalApply="caption"/);
  });

  it("refuses other files, and JPEG starts shorter than four bytes", async () => {
    files.set("/p/a.tif", utf8("II*\u0000rest"));
    await expect(writeLocalCaption("/p/a.tif", { caption: "x" })).rejects.toThrow("Local caption metadata can only be written into JPEG, PNG, or HEIF files.");
    files.set("/p/b.jpg", Uint8Array.of(0xff, 0xd8, 0xff));
    await expect(writeLocalCaption("/p/b.jpg", { caption: "x" })).rejects.toThrow("can only be written");
  });

  it("merges the photo's own XMP before ExifTool replaces it when the embedder refuses", async () => {
    const path = "/p/movie.heic";
    files.set(path, buildHeif({ items: [image(1), xmpItem(2, ratedPacket)], trailing: [box("moov")] }));
    let sent = "";
    shell.handle("embed_heif_xmp", (a) => void (sent = (a as { xmp: string }).xmp));
    expect(await writeLocalCaption(path, { caption: "Kept rating" })).toBe("exiftool");
    expect(sent).toContain("Kept rating");
    expect(sent).toMatch(/Rating(="|>)4/);
    expect(shell.calls.some((c) => c.command === "write_downloaded_file")).toBe(false);
  });

  it("names both failures when the embedder and ExifTool refuse", async () => {
    files.set("/p/m.heic", buildHeif({ items: [image(1)], trailing: [box("moov")] }));
    shell.handle("embed_heif_xmp", () => Promise.reject(""));
    await expect(writeLocalCaption("/p/m.heic", { caption: "x" })).rejects.toThrow(
      "Could not write the caption into this HEIF file. HEIF file has a movie box after the metadata box exiftool is not available",
    );
  });
});

describe("the HEIF XMP look-up", () => {
  // An XMP item stored inside the metadata box (construction method 1), as grids often are.
  function idatHeif(packet: string): Uint8Array {
    const data = utf8(packet);
    const infe = fullBox("infe", 2, 0, putU16(7), putU16(0), utf8("mime"), Uint8Array.of(0), utf8("application/rdf+xml\u0000"));
    const iinf = fullBox("iinf", 0, 0, putU16(1), infe);
    const iloc = fullBox("iloc", 1, 0, putU16(0x4400), putU16(1), putU16(7), putU16(1), putU16(0), putU16(1), putU32(3), putU32(data.length));
    const idat = box("idat", utf8("pad"), data);
    return concat([box("ftyp", utf8("heic"), putU32(0), utf8("mif1")), fullBox("meta", 0, 0, iinf, iloc, idat)]);
  }

  it("reads an item inside the metadata box and gives nothing for broken files", () => {
    expect(findHeifXmp(idatHeif(ratedPacket))).toBe(ratedPacket);
    expect(findHeifXmp(idatHeif(ratedPacket).subarray(0, 60))).toBeUndefined();
    expect(findHeifXmp(buildHeif({ items: [image(1)] }))).toBeUndefined();
    expect(findHeifXmp(buildHeif({ items: [image(1), xmpItem(2, "ünïcode", { extents: 3 })] }))).toBe("ünïcode");
  });
});

describe("path tests", () => {
  it.each<[string, string, boolean]>([
    ["/w/in/a.jpg", "/w/in/", true],
    ["/w/in", "/w/in/", true],
    ["C:\\w\\in\\a.jpg", "C:/w/in", true],
    ["/w/inbox/a.jpg", "/w/in", false],
    ["", "/w", false],
    ["/w/a", "", false],
  ])("%s inside %s: %s", (path, folder, inside) => {
    expect(isInsideFolder(path, folder)).toBe(inside);
  });

  it("knows HEIF by extension in any case", () => {
    expect(["a.HEIC", "b.heif", "c.Hif", "d.tif", "heic"].map(isHeifPath)).toEqual([true, true, true, false, false]);
  });
});

describe("applying a caption", () => {
  const settings = { renameAfterCaption: false, localCaptionFolder: "/w/in", localCaptionDestination: "folder" as const, localCaptionDestinationFolder: "" };

  beforeEach(() => {
    files.set("/w/in/a.png", png);
    shell.handle("move_local_file", (a) => `${(a as { destFolder: string }).destFolder}/a.png`);
  });

  it.each<[string, string, string]>([
    ["no destination folder", "/w/in/a.png", "  "],
    ["the watched folder", "/w/in/a.png", "/w/in/"],
    ["another folder", "/w/done/a.png", "/w/done"],
  ])("with %s ends at %s", async (_name, final, destination) => {
    expect(await applyLocalCaption(null, "/w/in/a.png", { caption: "x" }, { ...settings, localCaptionDestinationFolder: destination })).toBe(final);
  });

  it("does not move a photo already in the destination, and renames only when signed in and asked", async () => {
    files.set("/w/done/a.png", png);
    expect(await applyLocalCaption(null, "/w/done/a.png", { caption: "x" }, { ...settings, localCaptionDestinationFolder: "/w/done" })).toBe("/w/done/a.png");
    rename.renameCaptionedFile.mockResolvedValue("/w/in/Harbour.png");
    const session = { username: "ann" } as never;
    await applyLocalCaption(null, "/w/in/a.png", { caption: "x" }, { ...settings, renameAfterCaption: true, localCaptionDestination: "source" });
    expect(rename.renameCaptionedFile).not.toHaveBeenCalled();
    expect(await applyLocalCaption(session, "/w/in/a.png", { caption: "x" }, { ...settings, renameAfterCaption: true, localCaptionDestination: "source" })).toBe("/w/in/Harbour.png");
  });
});

describe("a HEIF photo as a JPEG file for the caption service", () => {
  it.each<[string, string]>([["IMG_7.HEIC", "IMG_7.jpg"], [".heic", "caption.jpg"], ["noext", "noext.jpg"]])("%s becomes %s with the photo's time", async (name, jpegName) => {
    shell.handle("render_heif_jpeg", () => base64FromBytes(jpeg(app0())));
    const file = await heifAsJpegFile(new File([Uint8Array.of(1)], name, { lastModified: 1_650_000_000_000 }), `/p/${name}`);
    expect([file.name, file.type, file.lastModified]).toEqual([jpegName, "image/jpeg", 1_650_000_000_000]);
  });

  it("says what to install when neither the back end nor the web view can read it", async () => {
    shell.handle("render_heif_jpeg", () => Promise.reject("heif-convert not found"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(heifAsJpegFile(new File([Uint8Array.of(1)], "a.heic"), "/p/a.heic")).rejects.toThrow(
      "Could not read this HEIF file for captioning. macOS uses the built-in converter. On Windows or Linux, install ImageMagick or heif-convert.",
    );
    expect(warn).toHaveBeenCalledWith("[local-caption] native HEIF decode failed", "heif-convert not found");
    warn.mockRestore();
  });
});
