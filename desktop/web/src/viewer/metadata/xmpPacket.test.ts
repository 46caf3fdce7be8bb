import { describe, expect, it } from "vitest";
import { xmpGuestModeNamespace, xmpStageMarkNamespace } from "../../generated/settings";
import { parseXml } from "./xml";
import { cleanMetadataFields, escapeXml } from "./xmpFields";
import { mergeXmpPackets, stripImageProperties } from "./xmpMerge";
import { normaliseXmpPacket } from "./xmpNormalise";
import { buildXmpPacket, xmpFromFields, xmpFromTemplates } from "./xmpPacket";
import { readXmpTemplateFields } from "./xmpReader";

const items = (packet: string, property: string): string[] => {
  const element = new RegExp(`<${property}>([\\s\\S]*?)</${property}>`).exec(packet)?.[1] ?? "";
  return [...element.matchAll(/<rdf:li(?: [^>]*)?>([^<]*)<\/rdf:li>/g)].map((m) => m[1] as string);
};
const count = (text: string, needle: string) => text.split(needle).length - 1;

describe("escapeXml", () => {
  it.each([
    ["a & <b> \"c\"", "a &amp; &lt;b&gt; &quot;c&quot;"],
    ["&amp;", "&amp;amp;"],
    [undefined, ""],
    ["bell\u0007 and nul\u0000 gone", "bell and nul gone"],
    ["tab\tand\nline stay", "tab\tand\nline stay"],
    ["first\r\nsecond\rthird", "first&#xD;\nsecond&#xD;third"],
  ])("%j -> %j", (input, output) => {
    expect(escapeXml(input)).toBe(output);
  });
});

describe("cleanMetadataFields", () => {
  it.each([
    [{ caption: "  hi  ", headline: "   ", "": "x" }, { caption: "hi" }],
    [{ caption: "Two [PEOPLE,] here", title: "[brackets] are fine" }, { title: "[brackets] are fine" }],
    [{ personInImage: "Ann" }, { personInImage: "Ann", personality: "Ann" }],
    [{ personality: "Bob" }, { personality: "Bob", personInImage: "Bob" }],
    [{ personInImage: "Ann", personality: "Bob" }, { personInImage: "Ann", personality: "Bob" }],
  ])("%j", (input, output) => {
    expect(cleanMetadataFields(input)).toEqual(output);
  });
});

describe("buildXmpPacket", () => {
  it("writes the fixed layout", () => {
    expect(buildXmpPacket({ headline: "Final", caption: "A & B" })).toBe([
      `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>`,
      `<x:xmpmeta xmlns:x="adobe:ns:meta/">`,
      `  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">`,
      `    <rdf:Description rdf:about=""`,
      `           xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"`,
      `           xmlns:dc="http://purl.org/dc/elements/1.1/">`,
      `      `,
      `      <photoshop:Headline>Final</photoshop:Headline>`,
      `      <dc:description>`,
      `        <rdf:Alt>`,
      `          <rdf:li xml:lang="x-default">A &amp; B</rdf:li>`,
      `        </rdf:Alt>`,
      `      </dc:description>`,
      `    </rdf:Description>`,
      `  </rdf:RDF>`,
      `</x:xmpmeta>`,
      `<?xpacket end="w"?>`,
    ].join("\n"));
  });

  it.each([
    ["people with a final and", xmpFromFields({ personInImage: "Ann, Bob, and Cid" }), [
      ["Iptc4xmpExt:PersonInImage", ["Ann", "Bob", "Cid"]],
      ["Iptc4xmpCore:PersonInImage", ["Ann", "Bob", "Cid"]],
      ["GettyImagesGIFT:Personality", ["Ann", "Bob", "Cid"]],
    ]],
    ["a scene keeps its commas", buildXmpPacket({ scene: "crowd, night" }), [["Iptc4xmpCore:Scene", ["crowd, night"]]]],
    ["creator as a sequence", buildXmpPacket({ creator: "Ada, Ben" }), [["dc:creator", ["Ada", "Ben"]]]],
    ["supplemental categories share one bag", buildXmpPacket({ supplementalCategory2: "B, C", headline: "h", supplementalCategory1: "A", supplementalCategory3: "D" }),
      [["photoshop:SupplementalCategories", ["A", "B", "C", "D"]]]],
    ["keywords split and trimmed", buildXmpPacket({ keywords: " a ,, b , " }), [["dc:subject", ["a", "b"]]]],
  ] as const)("%s", (_name, packet, expected) => {
    for (const [property, values] of expected) expect(items(packet, property)).toEqual(values);
    expect(count(packet, "<photoshop:SupplementalCategories>")).toBeLessThanOrEqual(1);
    expect(() => parseXml(packet)).not.toThrow();
  });

  it.each([
    ["custom:nosuch:Thing", false],
    ["custom:dc:bad name", false],
    ["custom:ferrylane:LocalApply", true],
    ["custom:xmp:Label", true],
    ["unknownKey", false],
    ["creatorContactInfo", false],
  ])("%s written: %s", (key, written) => {
    const packet = buildXmpPacket({ [key]: "value" });
    expect(packet.includes(">value<")).toBe(written);
    expect(() => parseXml(packet)).not.toThrow();
  });

  it("declares the ferrylane prefix with the guest-mode or the stage-mark namespace", () => {
    const guest = xmpFromTemplates([{ fieldKey: "caption", template: " Hi ", guestMode: false }, { fieldKey: "title", template: "  " }]);
    expect(guest).toContain(`xmlns:ferrylane="${xmpGuestModeNamespace}"`);
    expect(guest).toContain(`ferrylane:CaptionGuestMode="caption=0">`);
    expect(guest).not.toContain("dc:title");
    const marks = xmpFromFields({ "custom:ferrylane:LocalApply": "caption" });
    expect(marks).toContain(`xmlns:ferrylane="${xmpStageMarkNamespace}"`);
  });

  it("writes contact fields as one structure in the fixed order", () => {
    const packet = buildXmpPacket({ contactEmail: "a@b.c", contactCity: "Oslo" });
    expect(packet.indexOf("CiAdrCity")).toBeLessThan(packet.indexOf("CiEmailWork"));
    expect(count(packet, "<Iptc4xmpCore:CreatorContactInfo")).toBe(1);
  });
});

describe("normaliseXmpPacket", () => {
  const wrap = (description: string) =>
    `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">${description}</rdf:RDF></x:xmpmeta>`;
  const ns = `xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:Iptc4xmpCore="http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"`;

  it.each([
    ["plain title becomes an Alt", `<rdf:Description ${ns}><dc:title xml:lang="de">Titel</dc:title></rdf:Description>`,
      (out: string) => expect(out).toContain(`<rdf:li xml:lang="de">Titel</rdf:li>`)],
    ["subject attribute becomes a Bag", `<rdf:Description ${ns} dc:subject="a, b"/>`,
      (out: string) => expect(items(out, "dc:subject")).toEqual(["a", "b"])],
    ["creator in a Bag moves to a Seq", `<rdf:Description ${ns}><dc:creator><rdf:Bag><rdf:li>Ada</rdf:li></rdf:Bag></dc:creator></rdf:Description>`,
      (out: string) => expect(out).toMatch(/<dc:creator>\s*<rdf:Seq>\s*<rdf:li>Ada<\/rdf:li>/)],
    ["contact attributes become a structure", `<rdf:Description ${ns}><Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiEmailWork="e@x" Iptc4xmpCore:CiAdrCity="Oslo"/></rdf:Description>`,
      (out: string) => expect(out).toMatch(/parseType="Resource">\s*<Iptc4xmpCore:CiAdrCity>Oslo<\/Iptc4xmpCore:CiAdrCity>\s*<Iptc4xmpCore:CiEmailWork>e@x</)],
    ["a structure without parseType and loose contact fields join one structure", `<rdf:Description ${ns} Iptc4xmpCore:CiTelWork="123"><Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiUrlWork="u"/><Iptc4xmpCore:CiAdrCtry>NO</Iptc4xmpCore:CiAdrCtry></rdf:Description>`,
      (out: string) => {
        expect(out.match(/<Iptc4xmpCore:Ci\w+>[^<]*/g)).toEqual(["<Iptc4xmpCore:CiAdrCtry>NO", "<Iptc4xmpCore:CiTelWork>123", "<Iptc4xmpCore:CiUrlWork>u"]);
        expect(out).not.toMatch(/Iptc4xmpCore:Ci\w+="/);
      }],
    ["an empty title stays", `<rdf:Description ${ns}><dc:title></dc:title></rdf:Description>`,
      (out: string) => expect(out).toContain("<dc:title></dc:title>")],
  ])("%s", (_name, description, check) => {
    const out = normaliseXmpPacket(wrap(description));
    check(out);
    expect(() => parseXml(out)).not.toThrow();
  });

  it("leaves text without XMP markup alone", () => {
    expect(normaliseXmpPacket("<dc:title>x</dc:title>")).toBe("<dc:title>x</dc:title>");
  });
});

describe("readXmpTemplateFields", () => {
  it("reads back what the builder writes", () => {
    const templates = [
      { fieldKey: "caption", template: "Cap & tion", guestMode: false },
      { fieldKey: "keywords", template: "a, b", guestMode: false },
      { fieldKey: "supplementalCategory1", template: "A", guestMode: false },
      { fieldKey: "supplementalCategory2", template: "B", guestMode: false },
      { fieldKey: "supplementalCategory3", template: "C", guestMode: false },
      { fieldKey: "custom:xmp:Label", template: "Red", guestMode: false },
      { fieldKey: "contactCity", template: "Oslo", guestMode: false },
    ];
    expect(readXmpTemplateFields(xmpFromTemplates(templates))).toEqual(templates);
  });

  it.each([
    ["credit with guest mode", `<rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" xmlns:ferrylane="urn:x" ferrylane:CaptionGuestMode="caption=0,title=1,bad=2"><photoshop:Credit>Ann</photoshop:Credit></rdf:Description>`,
      [{ fieldKey: "photographer", template: "Ann", guestMode: false }]],
    ["ignored and unknown names", `<rdf:Description xmlns:photomech="urn:pm" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" photomech:RatingEval="1"><photoshop:Urgency2>3</photoshop:Urgency2><photomech:ColorClass>2</photomech:ColorClass></rdf:Description>`,
      [{ fieldKey: "custom:photoshop:Urgency2", template: "3", guestMode: false }, { fieldKey: "colorClass", template: "2", guestMode: false }]],
    ["the first value wins and captions default to guest mode", `<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:description><rdf:Alt><rdf:li>One</rdf:li></rdf:Alt></dc:description></rdf:Description><rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:description="Two"/>`,
      [{ fieldKey: "caption", template: "One", guestMode: true }]],
  ])("%s", (_name, body, expected) => {
    const text = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">${body}</rdf:RDF></x:xmpmeta>`;
    expect(readXmpTemplateFields(text)).toEqual(expected);
  });

  it.each(["<a><b></a>", "<x:xmpmeta><y/></x:xmpmeta>", "not xml", "<a x='1' x='2'/>", "<a>&bogus;</a>"])("refuses %j", (text) => {
    expect(() => readXmpTemplateFields(text)).toThrow("Invalid XMP file format");
  });
});

describe("line breaks and tabs", () => {
  const captionOf = (packet: string) => readXmpTemplateFields(packet).find((f) => f.fieldKey === "caption")?.template;

  it("keep their carriage returns in a new packet and in kept text", () => {
    const caption = "first line\r\nsecond line\rthird";
    const packet = buildXmpPacket({ caption });
    expect(captionOf(packet)).toBe(caption);
    expect(captionOf(mergeXmpPackets(packet, buildXmpPacket({ title: "New" }), () => {}))).toBe(caption);
  });

  it("keep line feeds, tabs and carriage returns of kept attribute values", () => {
    const old = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">` +
      `<rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" ` +
      `photoshop:Instructions="Line A&#xA;Line B&#x9;tab&#xD;end"/></rdf:RDF></x:xmpmeta>`;
    const merged = mergeXmpPackets(old, buildXmpPacket({ title: "New" }), () => {});
    expect(merged).toContain(`photoshop:Instructions="Line A&#xA;Line B&#x9;tab&#xD;end"`);
    expect(readXmpTemplateFields(merged).find((f) => f.fieldKey === "instructions")?.template).toBe("Line A\nLine B\ttab\rend");
  });
});

describe("merging with a photo's earlier packet", () => {
  const earlier = `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:d="http://purl.org/dc/elements/1.1/">
  <rdf:Description rdf:about="uuid:1" xmp:Rating="3" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Orientation="8"><d:title><rdf:Alt><rdf:li xml:lang="x-default">Old &amp; kept?</rdf:li></rdf:Alt></d:title><d:rights>Mine</d:rights></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>\u0000\u0000`;

  it("keeps what is not written, drops what is, under the new packet's prefixes and the earlier subject", () => {
    const merged = stripImageProperties(mergeXmpPackets(earlier, buildXmpPacket({ title: "New" }), () => {}));
    const fields = readXmpTemplateFields(merged);
    expect(fields.map((f) => [f.fieldKey, f.template])).toEqual([["title", "New"], ["copyright", "Mine"], ["rating", "3"]]);
    expect(merged).not.toContain("Orientation");
    expect(merged).not.toContain("xmlns:d=");
    expect(merged.match(/rdf:about="[^"]*"/g)).toEqual(['rdf:about="uuid:1"', 'rdf:about="uuid:1"']);
  });

  it("gives a kept prefix bound elsewhere in the new packet a free name", () => {
    const old = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">` +
      `<rdf:Description rdf:about="" xmlns:dc="urn:not-dublin-core"><dc:Thing>kept</dc:Thing></rdf:Description></rdf:RDF></x:xmpmeta>`;
    const merged = mergeXmpPackets(old, buildXmpPacket({ title: "New" }), () => {});
    expect(merged).toContain(`xmlns:dc1="urn:not-dublin-core">\n      <dc1:Thing>kept</dc1:Thing>`);
    expect(() => parseXml(merged)).not.toThrow();
  });

  it("takes a property kept from one earlier packet only once", () => {
    const one = buildXmpPacket({ "custom:xmp:Label": "Red" });
    const two = buildXmpPacket({ "custom:xmp:Label": "Stale", "custom:xmp:Rating": "2" });
    const merged = mergeXmpPackets([one, two], buildXmpPacket({ title: "New" }), () => {});
    expect(count(merged, "<xmp:Label>")).toBe(1);
    expect(merged).toContain("<xmp:Label>Red</xmp:Label>");
    expect(merged).toContain("<xmp:Rating>2</xmp:Rating>");
  });

  it("replaces an earlier packet that does not parse, with one log line", () => {
    const lines: string[] = [];
    const packet = buildXmpPacket({ title: "New" });
    expect(mergeXmpPackets("<x:xmpmeta><broken", packet, (line) => lines.push(line))).toBe(packet);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^\[metadata\] /);
  });
});
