// The handle between the stage and the metadata panel: drag it, or use the arrow keys.
import { useRef } from "preact/hooks";
import type { TargetedPointerEvent } from "preact";
import { limitPanelWidth, panelStep } from "./previewLayout";

export interface PanelSeparatorProps {
  width: number;
  onResize(width: number): void;
  onCommit(width: number): void;
  onDragging(dragging: boolean): void;
  dragging: boolean;
}

export function PanelSeparator({ width, onResize, onCommit, onDragging, dragging }: PanelSeparatorProps) {
  const start = useRef<{ x: number; width: number } | null>(null);
  const latest = useRef(width);
  latest.current = width;
  const limited = (next: number) => limitPanelWidth(next, window.innerWidth);
  const end = () => {
    if (!start.current) return;
    start.current = null;
    onDragging(false);
    onCommit(latest.current);
  };
  return (
    <div
      class={`tether-iptc-resize${dragging ? " is-dragging" : ""}`}
      role="separator"
      aria-orientation="vertical"
      aria-label="Metadata panel width"
      aria-valuemin={220}
      aria-valuemax={720}
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={(event: TargetedPointerEvent<HTMLDivElement>) => {
        if (event.button !== 0) return;
        start.current = { x: event.clientX, width };
        event.currentTarget.setPointerCapture?.(event.pointerId);
        onDragging(true);
      }}
      onPointerMove={(event) => {
        if (!start.current) return;
        onResize(limited(start.current.width + (start.current.x - event.clientX)));
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onKeyDown={(event) => {
        const delta = event.key === "ArrowLeft" ? panelStep : event.key === "ArrowRight" ? -panelStep : 0;
        if (delta === 0) return;
        event.preventDefault();
        event.stopPropagation();
        const next = limited(width + delta);
        onResize(next);
        onCommit(next);
      }}
    />
  );
}
