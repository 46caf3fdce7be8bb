// A card's error line (announced at once) and its information line (announced politely).
export function StatusLines({ error, info, errorClass = "" }: { error: string; info: string; errorClass?: string }) {
  return (
    <>
      {error ? (
        <p class={`caption-error ${errorClass}`.trim()} role="alert">
          {error}
        </p>
      ) : null}
      {info ? (
        <p class="caption-success" role="status">
          {info}
        </p>
      ) : null}
    </>
  );
}
