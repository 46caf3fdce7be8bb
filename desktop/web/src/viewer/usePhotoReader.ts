// The photo reader as a hook: the sheet's paths, the session and the focus photo in, the
// information, marks and error out.
import { useEffect, useRef, useState } from "preact/hooks";
import { createPhotoReader, type PhotoReading } from "./photoReader";
import type { CopySession } from "./viewerCopies";

export function usePhotoReader(paths: readonly string[], session: CopySession | null, focus: string | null): PhotoReading {
  const [reading, setReading] = useState<PhotoReading>({ info: {}, marks: {}, error: null });
  const reader = useRef<ReturnType<typeof createPhotoReader> | null>(null);
  useEffect(() => {
    const created = createPhotoReader(setReading);
    reader.current = created;
    return () => created.stop();
  }, []);
  const key = paths.join("\n");
  useEffect(() => {
    reader.current?.update({ paths, session, focus });
  }, [key, session?.username, session?.serverUrl, Boolean(session), focus]);
  return reading;
}
