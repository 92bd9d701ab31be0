// A search box bound to the address member "search" (or another name), returning the list to page 1
// and removed when cleared. By default each keystroke is written at once, in place of the current
// history entry; with `settle` the text (trimmed unless `keepSpaces`) is written once typing pauses
// for that many milliseconds (with `settle="enter"` never by itself), or at once on Enter, as a new
// history entry unless `replace`.
import { Input } from 'antd';
import { useEffect, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { withFilter } from './tableState';

export function AddressSearch({
  name = 'search',
  placeholder,
  label,
  style = { width: 280 },
  settle,
  keepSpaces = false,
  replace = settle === undefined,
  preset,
}: {
  name?: string;
  placeholder?: string;
  label?: string;
  style?: CSSProperties;
  settle?: number | 'enter';
  keepSpaces?: boolean;
  replace?: boolean;
  // A text carried by the navigation, shown until the address holds it.
  preset?: string;
}) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const current = params.get(name) ?? '';
  const [text, setText] = useState(preset ?? current);
  useEffect(() => setText(current), [current]);
  useEffect(() => {
    if (preset !== undefined) setText(preset);
  }, [preset]);
  const typed = (v: string) => (keepSpaces ? v : v.trim());
  const write = (v: string) => setParams((p) => withFilter(p, name, typed(v) || null), { replace });
  useEffect(() => {
    if (settle === undefined || settle === 'enter' || typed(text) === current) return;
    const timer = setTimeout(() => write(text), settle);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settle, text, current, name]);
  const shown = placeholder ?? t('search');
  return (
    <Input.Search
      allowClear
      style={style}
      value={text}
      placeholder={shown}
      aria-label={label ?? shown}
      onChange={(e) => {
        setText(e.target.value);
        if (settle === undefined) setParams((p) => withFilter(p, name, e.target.value), { replace });
      }}
      onSearch={settle === undefined ? undefined : write}
    />
  );
}
