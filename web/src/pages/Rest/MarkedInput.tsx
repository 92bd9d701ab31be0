// A one-line field whose placeholders are marked in place: a mirror of the text behind the
// transparent field draws the marks, and the pointer over a mark shows its pop-over (hidden
// 300 ms after the pointer leaves).
import { Input, Popover } from 'antd';
import type { InputRef } from 'antd';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { requestPlaceholders, type RequestPlaceholder } from './restLogic';

let measure: CanvasRenderingContext2D | null = null;
function textWidth(text: string, font: string): number {
  measure ??= document.createElement('canvas').getContext('2d');
  if (!measure) return text.length * 8;
  measure.font = font;
  return measure.measureText(text).width;
}

export interface MarkedInputProps {
  value: string;
  onChange: (value: string) => void;
  // The pop-over of one placeholder.
  card: (p: RequestPlaceholder) => ReactNode;
  onCursor?: (position: number) => void;
  onFocus?: () => void;
  secret?: boolean;
  ariaLabel: string;
  placeholder?: string;
  prefix?: ReactNode;
  status?: '' | 'error';
  disabled?: boolean;
}

export function MarkedInput(props: MarkedInputProps) {
  const ref = useRef<InputRef>(null);
  const mirror = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(false);
  const [hovered, setHovered] = useState<{ p: RequestPlaceholder; left: number } | null>(null);
  const hide = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const marks = requestPlaceholders(props.value);
  const masked = props.secret && !shown;

  // The mirror lies over the text box of the field with its font and padding; it takes no
  // pointer events, its text is transparent and only the marks show.
  const syncScroll = () => {
    const input = ref.current?.input;
    const m = mirror.current;
    if (!input || !m) return;
    const style = getComputedStyle(input);
    const box = input.getBoundingClientRect();
    const outer = m.parentElement!.getBoundingClientRect();
    Object.assign(m.style, {
      left: `${box.left - outer.left}px`,
      top: `${box.top - outer.top}px`,
      width: `${box.width}px`,
      height: `${box.height}px`,
      font: style.font,
      paddingLeft: style.paddingLeft,
      paddingRight: style.paddingRight,
      lineHeight: `${box.height}px`,
    });
    m.scrollLeft = input.scrollLeft;
  };
  useEffect(syncScroll);
  useEffect(() => () => clearTimeout(hide.current), []);

  const leaveSoon = () => {
    clearTimeout(hide.current);
    hide.current = setTimeout(() => setHovered(null), 300);
  };
  const onMove = (e: React.MouseEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    if (masked || marks.length === 0) return;
    const style = getComputedStyle(input);
    const rect = input.getBoundingClientRect();
    const x = e.clientX - rect.left - parseFloat(style.paddingLeft) + input.scrollLeft;
    const font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    for (const p of marks) {
      const from = textWidth(props.value.slice(0, p.start), font);
      const to = textWidth(props.value.slice(0, p.end), font);
      if (x >= from && x <= to) {
        clearTimeout(hide.current);
        const outer = input.closest('.vorn-rest-marked')?.getBoundingClientRect() ?? rect;
        const offset = rect.left - outer.left + parseFloat(style.paddingLeft) + from - input.scrollLeft;
        if (hovered?.p.start !== p.start || hovered.p.end !== p.end) setHovered({ p, left: offset });
        return;
      }
    }
    if (hovered) leaveSoon();
  };

  const common = {
    ref,
    'aria-label': props.ariaLabel,
    placeholder: props.placeholder,
    value: props.value,
    status: props.status,
    disabled: props.disabled,
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => {
      props.onChange(e.target.value);
      props.onCursor?.(e.target.selectionStart ?? e.target.value.length);
    },
    onSelect: (e: React.SyntheticEvent<HTMLInputElement>) =>
      props.onCursor?.(e.currentTarget.selectionStart ?? props.value.length),
    onFocus: props.onFocus,
    onScroll: syncScroll,
    onKeyUp: syncScroll,
    onMouseMove: onMove,
    onMouseLeave: leaveSoon,
  };
  const parts: ReactNode[] = [];
  let cursor = 0;
  for (const p of marks) {
    parts.push(props.value.slice(cursor, p.start));
    parts.push(
      <span key={p.start} className="vorn-rest-mark">
        {p.text}
      </span>,
    );
    cursor = p.end;
  }
  parts.push(props.value.slice(cursor));
  return (
    <div className="vorn-rest-marked">
      {props.secret ? (
        <Input.Password
          {...common}
          visibilityToggle={{ visible: shown, onVisibleChange: setShown }}
          prefix={props.prefix}
        />
      ) : (
        <Input {...common} prefix={props.prefix} />
      )}
      {!masked && marks.length > 0 && (
        <div className="vorn-rest-mirror" ref={mirror} aria-hidden>
          {parts}
        </div>
      )}
      {hovered && (
        <Popover
          open
          placement="bottomLeft"
          content={
            <div onMouseEnter={() => clearTimeout(hide.current)} onMouseLeave={leaveSoon}>
              {props.card(hovered.p)}
            </div>
          }
        >
          <span className="vorn-rest-mark-anchor" style={{ left: hovered.left }} />
        </Popover>
      )}
    </div>
  );
}
