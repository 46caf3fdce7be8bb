// Photos whose metadata other producers wrote, made at test time: cjpeg, vips, ExifTool,
// exiv2, Pillow (Debian's python3), ImageMagick (/usr/bin/convert, not a stand-in) and heif-enc.
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { run } from "./tools";

const PYTHON = "/usr/bin/python3";
const CONVERT = "/usr/bin/convert";

/** A packet in the layout older Adobe products write: attribute values with escaped breaks. */
export const ADOBE_ATTRIBUTE_PACKET = `<?xpacket begin="\uFEFF" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 4.2.2">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
   photoshop:Instructions="Line A&#xA;Line B&#x9;tab"
   photoshop:City="Bergen"/>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>`;

/** A packet as Photoshop CS2 wrote it: the XMP basic namespaces under their old prefixes. */
export const CS2_PACKET = `<?xpacket begin="\uFEFF" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="3.1.1-111">
   <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
      <rdf:Description rdf:about="uuid:0A1B2C3D-4E5F-11DB-9C8E-0123456789AB"
            xmlns:xap="http://ns.adobe.com/xap/1.0/">
         <xap:CreatorTool>Adobe Photoshop CS2 Windows</xap:CreatorTool>
         <xap:Rating>3</xap:Rating>
      </rdf:Description>
      <rdf:Description rdf:about="uuid:0A1B2C3D-4E5F-11DB-9C8E-0123456789AB"
            xmlns:xapMM="http://ns.adobe.com/xap/1.0/mm/">
         <xapMM:DocumentID>uuid:11111111-2222-3333-4444-555555555555</xapMM:DocumentID>
      </rdf:Description>
   </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>`;

export const LONG_DESCRIPTION = "Long description. ".repeat(6_000);
export const LONG_IIM_CAPTION = "c".repeat(43_500);

export interface ProducerFixtures {
  /** A JPEG straight from cjpeg, no metadata. */
  cjpeg: string;
  adobeAttributes: string;
  cs2: string;
  /** ExifTool moved most of a 108 KB description into extended XMP segments. */
  extendedXmp: string;
  /** exiv2 wrote a 43,500-byte caption as an extended IIM dataset. */
  longIim: string;
  /** vips wrote the XMP as a zTXt chunk. */
  vipsPng: string;
  /** Pillow wrote the XMP as a compressed iTXt chunk. */
  pillowPng: string;
  /** ImageMagick wrote the XMP as a "Raw profile type xmp" chunk. */
  magickPng: string;
  /** heif-enc made the photo; ExifTool gave it a small XMP item. */
  heic: string;
}

const exiftool = (path: string, args: string[]) => run("exiftool", ["-q", "-overwrite_original", ...args, path]);

/** XMP that ingest software typically leaves: rating, label, place, credit, GPS and subjects. */
const RICH_XMP = [
  "-XMP-xmp:Rating=3", "-XMP-xmp:Label=Blue", "-XMP-photoshop:City=Oslo", "-XMP-photoshop:Credit=Ingest Credit",
  "-XMP-exif:GPSLatitude=51.5 N", "-XMP-dc:Subject=harbour", "-XMP-dc:Subject=boats",
];

const PILLOW_SCRIPT = `import sys
from PIL import Image, PngImagePlugin
info = PngImagePlugin.PngInfo()
info.add_itxt("XML:com.adobe.xmp", open(sys.argv[2], encoding="utf-8").read(), zip=True)
Image.open(sys.argv[1]).save(sys.argv[3], pnginfo=info)`;

export async function makeProducerFixtures(folder: string): Promise<ProducerFixtures> {
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const at = (name: string) => `${folder}/${name}`;
  await run("vips", ["gaussnoise", at("noise.v"), "96", "64"]);
  await run("vips", ["copy", at("noise.v"), at("base.jpg")]);
  await run("vips", ["copy", at("base.jpg"), at("noise.ppm")]);
  await run("vips", ["copy", at("noise.v"), at("base.png")]);

  const cjpeg = at("cjpeg.jpg");
  await run("cjpeg", ["-quality", "80", "-outfile", cjpeg, at("noise.ppm")]);

  const withPacket = async (name: string, packet: string) => {
    const path = at(name);
    writeFileSync(at(`${name}.xmp`), packet);
    copyFileSync(at("base.jpg"), path);
    // A whole-block write, so ExifTool stores the packet exactly as given.
    await exiftool(path, [`-XMP<=${at(`${name}.xmp`)}`]);
    return path;
  };
  const adobeAttributes = await withPacket("adobe-attributes.jpg", ADOBE_ATTRIBUTE_PACKET);
  const cs2 = await withPacket("cs2.jpg", CS2_PACKET);

  const extendedXmp = at("extended-xmp.jpg");
  copyFileSync(at("base.jpg"), extendedXmp);
  await exiftool(extendedXmp, [`-XMP-dc:Description=${LONG_DESCRIPTION}`, "-XMP-xmp:Rating=2", "-XMP-dc:Title=Old title"]);

  const longIim = at("long-iim.jpg");
  copyFileSync(at("base.jpg"), longIim);
  await run("exiv2", ["-M", `set Iptc.Application2.Caption String ${LONG_IIM_CAPTION}`, "-M", "set Iptc.Application2.City String Tromsø", longIim]);

  const rich = at("rich.jpg");
  copyFileSync(at("base.jpg"), rich);
  await exiftool(rich, RICH_XMP);
  const vipsPng = at("vips.png");
  await run("vips", ["copy", rich, vipsPng]);
  const { stdout: richPacket } = await run("exiftool", ["-b", "-XMP", rich]);
  writeFileSync(at("rich.xmp"), richPacket);
  const pillowPng = at("pillow.png");
  await run(PYTHON, ["-c", PILLOW_SCRIPT, at("base.png"), at("rich.xmp"), pillowPng]);
  const magickPng = at("magick.png");
  await run(CONVERT, [rich, magickPng]);

  const heic = at("producer.heic");
  await run("heif-enc", ["-q", "30", at("base.jpg"), "-o", heic]);
  await exiftool(heic, ["-XMP-dc:Title=Old HEIC title", "-XMP-xmp:Rating=4"]);

  return { cjpeg, adobeAttributes, cs2, extendedXmp, longIim, vipsPng, pillowPng, magickPng, heic };
}
