// Photos made at test time with vips, heif-enc and ExifTool, so that nothing binary is
// committed and every fixture comes from a real writer.
import { copyFileSync } from "node:fs";
import { readBytes, run, writeBytes } from "./tools";

export interface Fixtures {
  folder: string;
  /** JFIF APP0 and an Exif APP1 with orientation 6 in big-endian order. */
  jfifExif: string;
  /** Exif APP1 first, no APP0, little-endian orientation 6, as a camera writes it. */
  camera: string;
  /** A large earlier XMP packet with rating, label and GPS, and IPTC from ingest. */
  largeXmp: string;
  /** Photoshop APP13 with IPTC (1028), its digest (1061) and a thumbnail (1036). */
  photoshop: string;
  /** A JPEG cut off inside its header segments. */
  truncated: string;
  plainPng: string;
  /** PNG with an XMP iTXt after IHDR and a tEXt comment. */
  xmpPng: string;
  /** HEIC with an Exif item. */
  heic: string;
  /** HEIC whose thumbnail is a grid stored inside the metadata box. */
  thumbnailHeic: string;
  /** HEIC whose XMP ExifTool wrote. */
  xmpHeic: string;
}

async function exiftool(path: string, args: string[]): Promise<void> {
  await run("exiftool", ["-q", "-overwrite_original", ...args, path]);
}

export async function makeFixtures(folder: string): Promise<Fixtures> {
  const at = (name: string) => `${folder}/${name}`;
  await run("vips", ["gaussnoise", at("noise.v"), "96", "64"]);
  await run("vips", ["copy", at("noise.v"), at("base.jpg")]);
  await run("vips", ["copy", at("noise.v"), at("base.png")]);
  await run("vips", ["copy", at("noise.v"), at("thumb.jpg")]);

  const jfifExif = at("jfif-exif.jpg");
  copyFileSync(at("base.jpg"), jfifExif);
  await exiftool(jfifExif, ["-EXIF:all="]);
  await exiftool(jfifExif, ["-n", "-ExifByteOrder=MM", "-IFD0:Orientation=6", "-IFD0:Make=Ferry"]);

  const camera = at("camera.jpg");
  copyFileSync(at("base.jpg"), camera);
  await exiftool(camera, ["-EXIF:all="]);
  await exiftool(camera, ["-n", "-ExifByteOrder=II", "-IFD0:Orientation=6", "-IFD0:Model=Cam"]);
  await exiftool(camera, ["-JFIF:all="]);

  const largeXmp = at("large-xmp.jpg");
  copyFileSync(jfifExif, largeXmp);
  await exiftool(largeXmp, [
    "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Red", "-XMP-photoshop:Credit=Earlier credit",
    "-XMP-dc:Title=Earlier title", `-XMP-dc:Source=${"x".repeat(20_000)}`,
    "-XMP-exif:GPSLatitude=51.5", "-XMP-exif:GPSLatitudeRef=N", "-XMP-tiff:Orientation=3",
    "-IPTC:By-line=Ingest Author", "-IPTC:CopyrightNotice=Ingest Rights", "-IPTC:Source=Ingest Source", "-IPTC:Caption-Abstract=Old caption",
  ]);

  const photoshop = at("photoshop.jpg");
  copyFileSync(at("base.jpg"), photoshop);
  await exiftool(photoshop, ["-IPTC:Keywords=old", "-IPTC:CopyrightNotice=Ingest Rights", `-PhotoshopThumbnail<=${at("thumb.jpg")}`]);

  const truncated = at("truncated.jpg");
  const whole = readBytes(jfifExif);
  writeBytes(truncated, whole.slice(0, 40));

  const plainPng = at("plain.png");
  copyFileSync(at("base.png"), plainPng);
  const xmpPng = at("xmp.png");
  copyFileSync(at("base.png"), xmpPng);
  await exiftool(xmpPng, ["-XMP-xmp:Rating=2", "-XMP-dc:Title=Old PNG title", "-PNG:Comment=keep me"]);

  // From a JPEG with Exif, so the HEIC has an Exif item that describes the image.
  const heic = at("plain.heic");
  await run("heif-enc", ["-q", "30", jfifExif, "-o", heic]);
  const thumbnailHeic = at("thumbnail.heic");
  await run("heif-enc", ["-q", "30", "-t", "32", at("base.png"), "-o", thumbnailHeic]);
  const xmpHeic = at("xmp.heic");
  copyFileSync(heic, xmpHeic);
  await exiftool(xmpHeic, ["-XMP-xmp:Rating=5", "-XMP-dc:Title=Old HEIC title", "-XMP-photomech:ColorClass=3"]);

  return { folder, jfifExif, camera, largeXmp, photoshop, truncated, plainPng, xmpPng, heic, thumbnailHeic, xmpHeic };
}
