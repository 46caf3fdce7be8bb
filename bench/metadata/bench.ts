// Times our metadata writers over one photo file: read, rewrite, write back, as the viewer
// does in the running page. Prints the median milliseconds of the runs.
import { readFileSync, writeFileSync } from "node:fs";
import { embedHeifXmp } from "../../desktop/web/src/viewer/metadata/heifEmbed";
import { writeJpegMetadata } from "../../desktop/web/src/viewer/metadata/jpegWriter";
import { xmpFromFields } from "../../desktop/web/src/viewer/metadata/xmpPacket";

const [kind, path, fieldsJson, runsText] = process.argv.slice(2);
const fields = JSON.parse(fieldsJson ?? "{}") as Record<string, string>;
const runs = Number(runsText ?? "10");
const quiet = () => {};

const times: number[] = [];
// The page is long-running, so the first rewrites, which warm the compiler, are not counted.
const warmUp = 2;
for (let i = 0; i < runs + warmUp; i += 1) {
  const started = process.hrtime.bigint();
  const file = readFileSync(path as string);
  const bytes = new Uint8Array(file.buffer, file.byteOffset, file.length);
  const packet = xmpFromFields(fields);
  const out = kind === "jpeg" ? writeJpegMetadata(bytes, packet, fields, quiet) : embedHeifXmp(bytes, packet, quiet);
  writeFileSync(path as string, out);
  if (i >= warmUp) times.push(Number(process.hrtime.bigint() - started) / 1e6);
}
times.sort((a, b) => a - b);
console.log((times[Math.floor(times.length / 2)] as number).toFixed(2));
