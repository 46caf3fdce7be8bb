// The measurement, run in a page with `call(cmd, args) -> Promise` bound to one transport:
// 1,000 sequential no-op calls and one call carrying a 10 MB Base64 text. The web view's clock
// is coarse (about 1 ms), so calls are timed in batches of 10 and each batch's mean counts as
// the round trip of its calls (ms). Every batch is returned: the caller pools the rounds.
async function measure(call) {
  for (let i = 0; i < 50; i++) await call("transfer_sync", { queued: 0 });
  const batches = [];
  for (let b = 0; b < 100; b++) {
    const start = performance.now();
    for (let i = 0; i < 10; i++) await call("transfer_sync", { queued: 0 });
    batches.push((performance.now() - start) / 10);
  }
  const chunk = "QUJD".repeat(1024);
  const payload = chunk.repeat((10 * 1024 * 1024) / chunk.length);
  const start = performance.now();
  await call("write_downloaded_file", { path: "bench.bin", dataBase64: payload });
  const big = performance.now() - start;
  return { batches, big };
}
