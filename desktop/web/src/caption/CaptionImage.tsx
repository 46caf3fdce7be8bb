// The one image element of the caption screens: a local-scan photo's own thumbnail, a direct
// address, or the service image through the cache, with a lazy start near the viewport.
import { useEffect, useRef, useState } from "preact/hooks";
import { fetchCaptionImage, localScanPreviewUrl, type CacheKind } from "./captionCache";
import type { CaptionSession } from "./captionRequests";
import { isLocalScanName } from "./peopleRules";

export interface CaptionImageProps {
  session: CaptionSession;
  apiPath?: string | null;
  cacheKey: string;
  kind?: CacheKind;
  alt: string;
  className?: string;
  lazy?: boolean;
  directUrl?: string | null;
  sourcePath?: string;
  localFilePath?: string | null;
}

const pending = Symbol("pending");
type Answer = string | null | typeof pending;

function useNearViewport(lazy: boolean, target: { current: Element | null }): boolean {
  const [visible, setVisible] = useState(!lazy || typeof IntersectionObserver !== "function");
  useEffect(() => {
    if (visible || !target.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        observer.disconnect();
        setVisible(true);
      },
      { rootMargin: "240px" },
    );
    observer.observe(target.current);
    return () => observer.disconnect();
  }, [visible]);
  return visible;
}

export function CaptionImage(props: CaptionImageProps) {
  const { session, apiPath = null, cacheKey, kind = "thumbs", alt, className = "", lazy = false, directUrl = null, sourcePath = "", localFilePath = null } = props;
  const placeholder = useRef<HTMLDivElement>(null);
  const visible = useNearViewport(lazy, placeholder);
  const localScan = isLocalScanName(sourcePath);
  const [localAnswer, setLocalAnswer] = useState<Answer>(pending);
  const [fetched, setFetched] = useState<Answer>(pending);
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());
  const identity = [directUrl, apiPath, cacheKey, sourcePath, localFilePath].join("\u0000");

  // A change of what the element shows starts over: no failure marks, nothing fetched.
  useEffect(() => {
    setFailed(new Set());
    setFetched(pending);
    setLocalAnswer(localScan ? pending : null);
    if (!localScan) return;
    let current = true;
    void localScanPreviewUrl(sourcePath, localFilePath).then(
      (url) => current && setLocalAnswer(url),
      () => current && setLocalAnswer(null),
    );
    return () => void (current = false);
  }, [identity]);

  const localUrl = typeof localAnswer === "string" && !failed.has(localAnswer) ? localAnswer : null;
  const direct = !localScan && directUrl && !failed.has(directUrl) ? directUrl : null;
  const needsFetch = visible && !(localScan && localAnswer === pending) && !localUrl && !direct;

  useEffect(() => {
    if (!needsFetch || fetched !== pending) return;
    if (!apiPath) return setFetched(null);
    let current = true;
    fetchCaptionImage(session, apiPath, cacheKey, kind).then(
      (url) => current && setFetched(url),
      () => current && setFetched(null),
    );
    return () => void (current = false);
  }, [needsFetch, identity, fetched === pending]);

  const fail = (url: string) => setFailed((marks) => new Set([...marks, url]));
  const fallback = (text: string) => (
    <div ref={placeholder} class={`caption-img-fallback ${className}`.trim()}>
      {text}
    </div>
  );
  if (!visible) return fallback("…");
  if (localScan && localAnswer === pending) return fallback("…");
  const loading = lazy ? "lazy" : "eager";
  if (localUrl) return <img src={localUrl} alt={alt} class={className} loading={loading} decoding="async" onError={() => fail(localUrl)} />;
  if (direct) return <img src={direct} alt={alt} class={className} loading={loading} decoding="async" onError={() => fail(direct)} />;
  if (fetched === pending) return fallback(apiPath ? "…" : "No image");
  if (fetched === null) return fallback("No image");
  return <img src={fetched} alt={alt} class={className} />;
}
