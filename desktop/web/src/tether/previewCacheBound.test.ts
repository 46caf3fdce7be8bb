import { afterEach, beforeEach, expect, it } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { cachedPreview, keepPreviewsAround, photoPreview, resetPreviewCache } from "./previewCache";

let uninstall: () => void;
let asks: string[];
const megabyte = "A".repeat(1024 * 1024);

beforeEach(() => {
  resetPreviewCache();
  asks = [];
  const shell = createFakeShell();
  shell.handle("tether_image_preview", (args) => {
    asks.push((args as { path: string }).path);
    return megabyte;
  });
  uninstall = shell.install();
});
afterEach(() => uninstall());

it("a long shoot keeps the page's previews within the bound, the shot on screen and its neighbours kept", async () => {
  const shoot = Array.from({ length: 400 }, (_, i) => `/shoot/${i}.jpg`);
  for (let i = 0; i < shoot.length; i++) {
    keepPreviewsAround(shoot, i);
    await photoPreview(shoot[i]!, 1920);
  }
  const cached = shoot.filter((p) => cachedPreview(p) !== null);
  expect(cached.length * (megabyte.length + "data:image/jpeg;base64,".length)).toBeLessThanOrEqual(256 * 1024 * 1024);
  expect(cached).toContain(shoot[399]);
  expect(cachedPreview(shoot[0]!)).toBeNull();

  // Going back to the first shot asks for it again and keeps it while it is on screen.
  keepPreviewsAround(shoot, 0);
  asks = [];
  await photoPreview(shoot[0]!, 1920);
  expect(asks).toEqual([shoot[0]]);
  for (let i = 100; i < 400; i++) await photoPreview(shoot[i]!, 1920);
  expect(cachedPreview(shoot[0]!)).not.toBeNull();
});
