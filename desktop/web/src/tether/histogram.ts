// The RGB histogram of the shown photo: 256 bins per channel over a small rendition of it,
// drawn on a square-root scale so that thin tones stay visible beside a dominant one.
export const histogramWidth = 256;
export const histogramHeight = 72;
export const sampleWidth = 192;
const sampleMaxHeight = 160;
const minAlpha = 16;

export const channelColours = ["rgb(255, 52, 52)", "rgb(52, 214, 84)", "rgb(64, 138, 255)"] as const;

export interface Bins {
  red: number[];
  green: number[];
  blue: number[];
}

/** The sample canvas: 192 wide, as high as keeps the aspect ratio, 1..160. */
export function sampleSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const height = naturalWidth > 0 ? Math.round((sampleWidth * naturalHeight) / naturalWidth) : 1;
  return { width: sampleWidth, height: Math.min(sampleMaxHeight, Math.max(1, height)) };
}

/** Counts of RGBA pixel bytes per channel, leaving out pixels with alpha below 16. */
export function countBins(rgba: ArrayLike<number>): Bins {
  const bins: Bins = { red: new Array(256).fill(0), green: new Array(256).fill(0), blue: new Array(256).fill(0) };
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    if (rgba[i + 3]! < minAlpha) continue;
    bins.red[rgba[i]!]!++;
    bins.green[rgba[i + 1]!]!++;
    bins.blue[rgba[i + 2]!]!++;
  }
  return bins;
}

/** The outline of one channel: bottom-left, one point per bin, bottom-right. */
export function channelOutline(counts: readonly number[], largest: number, width: number, height: number): [number, number][] {
  const top = Math.sqrt(Math.max(1, largest));
  const points: [number, number][] = [[0, height]];
  counts.forEach((count, i) => points.push([(i / 255) * width, height - (Math.sqrt(count) / top) * (height - 1)]));
  points.push([width, height]);
  return points;
}

type Painter = Pick<CanvasRenderingContext2D, "clearRect" | "beginPath" | "moveTo" | "lineTo" | "closePath" | "fill"> & {
  fillStyle: CanvasRenderingContext2D["fillStyle"];
  globalCompositeOperation: CanvasRenderingContext2D["globalCompositeOperation"];
};

export function drawHistogram(context: Painter, bins: Bins, width = histogramWidth, height = histogramHeight): void {
  context.clearRect(0, 0, width, height);
  const channels = [bins.red, bins.green, bins.blue];
  const largest = Math.max(1, ...channels.map((c) => Math.max(...c)));
  context.globalCompositeOperation = "lighter";
  channels.forEach((counts, c) => {
    const [first, ...rest] = channelOutline(counts, largest, width, height);
    context.beginPath();
    context.moveTo(first![0], first![1]);
    for (const [x, y] of rest) context.lineTo(x, y);
    context.closePath();
    context.fillStyle = channelColours[c]!;
    context.fill();
  });
  context.globalCompositeOperation = "source-over";
}
