// Scripts the storage-server listings the Finder routes bench reads, for one credential:
//   /Storage             Big, Tree2k and Tree20k
//   /Storage/Big         20,000 files
//   /Storage/Tree{N}     N / 100 folders of 100 files each
// Usage: node seed.mjs ADMIN_PORT CREDENTIAL
const [port, credential] = process.argv.slice(2);
const admin = async (body) => {
  const reply = await fetch(`http://127.0.0.1:${port}/listings`, { method: "POST", body: JSON.stringify({ credential, ...body }) });
  if (!reply.ok) throw new Error(`listing ${body.path}: ${reply.status}`);
};
const folder = (name) => ({ name, size: 0, mode: 2147483648 + 0o755, last_modified: "2024-01-02T03:04:05Z" });

await admin({ path: "/Storage", entries: [folder("Big"), folder("Tree2k"), folder("Tree20k")] });
await admin({ path: "/Storage/Big", generate: { files: 20000 } });
for (const [name, folders] of [["Tree2k", 20], ["Tree20k", 200]]) {
  await admin({ path: `/Storage/${name}`, generate: { folders } });
  const jobs = [];
  for (let i = 1; i <= folders; i += 1) {
    jobs.push(admin({ path: `/Storage/${name}/folder-${String(i).padStart(4, "0")}`, generate: { files: 100 } }));
  }
  await Promise.all(jobs);
}
