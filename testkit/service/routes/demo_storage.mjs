// The demo account's storage starts with a "/Storage" folder holding a few files, so that a new
// user of `make run` sees something in the Finder drive and the storage picker.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";

// The demo account's storage server API key (the download credential of auth.mjs).
export const DEMO_STORAGE_KEY = "key_demo";

const DEMO_FILES = {
  "Welcome.txt": "Welcome to Ferry Lane. Files you add to Storage show up here and in Finder.\n",
  "Shoots/Harbour/ferry-01.txt": "A stand-in for a photo from the harbour shoot.\n",
  "Shoots/Harbour/ferry-02.txt": "Another stand-in from the same shoot.\n",
};

// Fills a fresh account folder when it belongs to the demo account.
export async function seedDemoStorage(credential, root) {
  if (credential !== DEMO_STORAGE_KEY) return;
  for (const [path, text] of Object.entries(DEMO_FILES)) {
    const file = join(root, "Storage", path);
    await mkdir(join(file, ".."), { recursive: true });
    await writeFile(file, text);
  }
}
