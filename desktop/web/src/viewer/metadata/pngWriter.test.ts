import { deflateSync, crc32 as zlibCrc32 } from "node:zlib";
import { describe, expect, it } from "vitest";
import { ascii, concat, putU32, u32, utf8 } from "./bytes";
import { crc32, writePngXmp } from "./pngWriter";
import { buildXmpPacket } from "./xmpPacket";

const SIGNATURE = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);
function chunk(type: string, data: Uint8Array | string): Uint8Array {
  const body = concat([utf8(type), typeof data === "string" ? utf8(data) : data]);
  return concat([putU32(body.length - 4), body, putU32(crc32(body))]);
}
const IHDR = chunk("IHDR", new Uint8Array(13));
const IDAT = chunk("IDAT", Uint8Array.of(1, 2, 3));
const IEND = chunk("IEND", new Uint8Array(0));
const png = (...chunks: Uint8Array[]) => concat([SIGNATURE, ...chunks]);

function chunks(bytes: Uint8Array): Array<{ type: string; text: string; crcOk: boolean }> {
  const out = [];
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = u32(bytes, at);
    const body = bytes.subarray(at + 4, at + 8 + length);
    out.push({ type: ascii(bytes, at + 4, 4), text: new TextDecoder().decode(body.subarray(4)), crcOk: u32(bytes, at + 8 + length) === zlibCrc32(body) });
    at += 12 + length;
  }
  return out;
}

const PACKET = buildXmpPacket({ title: "Neu – ü" });
const quiet = () => {};

describe("writePngXmp", () => {
  it("refuses bytes without the signature", () => {
    expect(() => writePngXmp(utf8("GIF89a........"), PACKET)).toThrow("Not a PNG");
  });

  it("replaces old XMP chunks with one after IHDR and keeps other text", () => {
    const oldXmp = chunk("iTXt", concat([utf8("XML:com.adobe.xmp\u0000\u0000\u0000\u0000\u0000"), utf8(buildXmpPacket({ "custom:xmp:Rating": "2" }))]));
    const oldText = chunk("tEXt", "XML:com.adobe.xmp\u0000<x:xmpmeta/>");
    const comment = chunk("tEXt", "Comment\u0000keep");
    const out = chunks(writePngXmp(png(IHDR, oldXmp, comment, IDAT, oldText, IEND), PACKET, quiet));
    expect(out.map((c) => c.type)).toEqual(["IHDR", "iTXt", "tEXt", "IDAT", "IEND"]);
    expect(out[1]?.text.startsWith("XML:com.adobe.xmp\u0000\u0000\u0000\u0000\u0000<?xpacket")).toBe(true);
    expect(out[1]?.text).toContain("Neu – ü");
    expect(out[1]?.text).toContain("<xmp:Rating>2</xmp:Rating>");
    expect(out[2]?.text).toBe("Comment\u0000keep");
    expect(out.every((c) => c.crcOk)).toBe(true);
  });

  const EARLIER = buildXmpPacket({ "custom:xmp:Rating": "2", city: "Zürich" });
  const hexProfile = (bytes: Uint8Array) =>
    `\nxmp\n${String(bytes.length).padStart(8)}\n${Buffer.from(bytes).toString("hex").replace(/.{1,72}/g, "$&\n")}`;
  it.each([
    ["zTXt", chunk("zTXt", concat([utf8("XML:com.adobe.xmp\u0000\u0000"), deflateSync(utf8(EARLIER))]))],
    ["compressed iTXt", chunk("iTXt", concat([utf8("XML:com.adobe.xmp\u0000\u0001\u0000\u0000\u0000"), deflateSync(utf8(EARLIER))]))],
    ["raw profile in zTXt", chunk("zTXt", concat([utf8("Raw profile type xmp\u0000\u0000"), deflateSync(utf8(hexProfile(utf8(EARLIER))))]))],
    ["raw profile in tEXt", chunk("tEXt", concat([utf8("Raw profile type xmp\u0000"), utf8(hexProfile(utf8(EARLIER)))]))],
  ])("merges earlier XMP from a %s and removes that chunk", (_name, earlier) => {
    const out = chunks(writePngXmp(png(IHDR, earlier, IDAT, IEND), PACKET, quiet));
    expect(out.map((c) => c.type)).toEqual(["IHDR", "iTXt", "IDAT", "IEND"]);
    expect(out[1]?.text).toContain("<xmp:Rating>2</xmp:Rating>");
    expect(out[1]?.text).toContain("<photoshop:City>Zürich</photoshop:City>");
    expect(out[1]?.text).toContain("Neu – ü");
  });

  it("replaces compressed XMP that does not inflate, with one log line", () => {
    const lines: string[] = [];
    const compressed = chunk("iTXt", concat([utf8("XML:com.adobe.xmp\u0000"), Uint8Array.of(1, 0, 0, 0, 0x78, 0x9c)]));
    const out = chunks(writePngXmp(png(IHDR, compressed, IEND), PACKET, (l) => lines.push(l)));
    expect(out.map((c) => c.type)).toEqual(["IHDR", "iTXt", "IEND"]);
    expect(lines).toHaveLength(1);
  });

  it.each([
    ["drops bytes after IEND", png(IHDR, IEND, utf8("junk after the end")), ["IHDR", "iTXt", "IEND"]],
    ["drops a chunk that runs past the end", png(IHDR, IDAT, IDAT.subarray(0, 9)), ["IHDR", "iTXt", "IDAT"]],
    ["writes right after the signature without chunks", SIGNATURE, ["iTXt"]],
  ])("%s", (_name, input, types) => {
    expect(chunks(writePngXmp(input, PACKET, quiet)).map((c) => c.type)).toEqual(types);
  });
});
