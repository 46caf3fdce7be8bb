// The RGB histogram of the picture on the stage; hidden until one has been drawn, and whenever
// the picture's pixels cannot be read (a proxy image without cross-origin permission).
import { useEffect, useRef, useState } from "preact/hooks";
import { countBins, drawHistogram, histogramHeight, histogramWidth, sampleSize, type Bins } from "./histogram";

/** The bins of an image address, or null when it cannot be loaded or its pixels read. */
export function imageBins(src: string): Promise<Bins | null> {
  return new Promise((resolve) => {
    const image = new Image();
    if (!src.startsWith("data:")) image.crossOrigin = "anonymous";
    image.onerror = () => resolve(null);
    image.onload = () => {
      try {
        const size = sampleSize(image.naturalWidth, image.naturalHeight);
        const canvas = document.createElement("canvas");
        canvas.width = size.width;
        canvas.height = size.height;
        const context = canvas.getContext("2d");
        if (!context) return resolve(null);
        context.drawImage(image, 0, 0, size.width, size.height);
        resolve(countBins(context.getImageData(0, 0, size.width, size.height).data));
      } catch {
        resolve(null);
      }
    };
    image.src = src;
  });
}

export function PreviewHistogram({ src }: { src: string | null }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    let live = true;
    setDrawn(false);
    if (!src) return;
    void imageBins(src).then((bins) => {
      const context = canvas.current?.getContext("2d");
      if (!live || !bins || !context) return;
      drawHistogram(context, bins);
      setDrawn(true);
    });
    return () => {
      live = false;
    };
  }, [src]);
  return (
    <div class="tether-preview-histogram" role="img" aria-label="RGB histogram" hidden={!drawn}>
      <canvas ref={canvas} width={histogramWidth} height={histogramHeight} />
    </div>
  );
}
