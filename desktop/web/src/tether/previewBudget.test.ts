import { describe, expect, it } from "vitest";
import { createPreviewBudget } from "./previewBudget";

const paths = Array.from({ length: 30 }, (_, i) => `/t/${i}.jpg`);

describe("preview cache bound", () => {
  it("drops the least recently used preview once the total passes the bound", () => {
    const budget = createPreviewBudget(300);
    expect(budget.use("/a", 100)).toEqual([]);
    expect(budget.use("/b", 100)).toEqual([]);
    expect(budget.use("/c", 100)).toEqual([]);
    budget.touch("/a");
    expect(budget.use("/d", 100)).toEqual(["/b"]);
    expect(budget.total).toBe(300);
  });

  it("a larger preview of the same photo replaces its size", () => {
    const budget = createPreviewBudget(300);
    budget.use("/a", 100);
    budget.use("/a", 250);
    expect(budget.total).toBe(250);
    expect(budget.use("/b", 100)).toEqual(["/a"]);
  });

  it("keeps the current shot and six on each side even past the bound", () => {
    const budget = createPreviewBudget(10);
    expect(budget.keepAround(paths, 10)).toEqual([]);
    const dropped = paths.flatMap((p) => budget.use(p, 1));
    expect(dropped).toEqual([...paths.slice(0, 4), ...paths.slice(17)]);
    expect(budget.total).toBe(13);
    // Moving on lets the shots left behind go, oldest first, down to the bound.
    expect(budget.keepAround(paths, 25)).toEqual(["/t/4.jpg", "/t/5.jpg", "/t/6.jpg"]);
    expect(budget.total).toBe(10);
  });

  it("1,000 shots of a megabyte each stay within 256 MiB", () => {
    const budget = createPreviewBudget();
    let cached = 0;
    for (let i = 0; i < 1000; i++) {
      budget.keepAround(paths, 0);
      cached += 1 - budget.use(`/shoot/${i}.jpg`, 1.2 * 1024 * 1024).length;
    }
    expect(budget.total).toBeLessThanOrEqual(256 * 1024 * 1024);
    expect(cached).toBe(Math.floor(256 / 1.2));
  });
});
