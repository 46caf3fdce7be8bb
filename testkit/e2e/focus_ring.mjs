// Whether a focused control shows a focus indicator one can see: the pixels around it,
// focused and not, compared in the browser's own image decoder. The ring must stand out from
// what was there before (the page) and from the control's own fill, by at least 3:1 each.
import assert from "node:assert/strict";

const margin = 6;

// WCAG relative luminance and contrast ratio of two [r, g, b] colours.
const luminance = ([r, g, b]) => {
  const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
export const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

// RGB rows of a PNG, decoded by a blank page (outside the app's script and image policy).
async function decode(decoder, png) {
  return decoder.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = Object.assign(document.createElement("canvas"), { width: image.width, height: image.height });
    const draw = canvas.getContext("2d");
    draw.drawImage(image, 0, 0);
    return { width: image.width, height: image.height, data: [...draw.getImageData(0, 0, image.width, image.height).data] };
  }, png.toString("base64"));
}

const pixel = (image, x, y) => {
  const i = (y * image.width + x) * 4;
  return [image.data[i], image.data[i + 1], image.data[i + 2]];
};

// The colour most of the given pixels have.
function commonest(image, pixels) {
  const counts = new Map();
  for (const [px, py] of pixels) {
    const key = pixel(image, px, py).join(",");
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
}

// `decoder` is any page without a content policy (e.g. a fresh about:blank page). The locator's
// element must have the focus, reached by the keyboard; it keeps it afterwards.
export async function assertFocusVisible(page, locator, decoder, name) {
  // The element itself: a locator such as ":focus" would find nothing once it is blurred.
  const element = await locator.elementHandle();
  const box = await element.boundingBox();
  assert.ok(box, `${name} is on screen`);
  const viewport = page.viewportSize();
  const x = Math.max(0, Math.floor(box.x) - margin);
  const y = Math.max(0, Math.floor(box.y) - margin);
  const clip = { x, y, width: Math.min(viewport.width, Math.ceil(box.x + box.width) + margin) - x, height: Math.min(viewport.height, Math.ceil(box.y + box.height) + margin) - y };
  const focused = await decode(decoder, await page.screenshot({ clip }));
  await element.evaluate((el) => el.blur());
  const plain = await decode(decoder, await page.screenshot({ clip }));
  await element.evaluate((el) => el.focus());
  await element.dispose();

  // The ring: pixels outside the control's box that changed by 3:1 or more.
  const inside = (px, py) => px >= box.x - x && px < box.x - x + box.width && py >= box.y - y && py < box.y - y + box.height;
  const ring = [];
  for (let py = 0; py < focused.height; py++)
    for (let px = 0; px < focused.width; px++)
      if (!inside(px, py) && contrast(pixel(focused, px, py), pixel(plain, px, py)) >= 3) ring.push([px, py]);
  const perimeter = 2 * (box.width + box.height);
  assert.ok(ring.length >= perimeter, `${name}: a focus ring all round (${ring.length} changed pixels outside, ${Math.round(perimeter)} wanted)`);
  // Against the control's fill: the commonest colour inside it, which its text is not.
  const within = [];
  for (let py = 0; py < plain.height; py++) for (let px = 0; px < plain.width; px++) if (inside(px, py)) within.push([px, py]);
  const fill = commonest(plain, within);
  const ringColour = commonest(focused, ring);
  assert.ok(contrast(ringColour, fill) >= 3, `${name}: the ring ${ringColour} against the control's fill ${fill} is ${contrast(ringColour, fill).toFixed(2)}:1`);
}
