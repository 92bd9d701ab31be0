// A search box bound to the address member "search" (or another name), returning the list to page 1
// and removed when cleared. By default each keystroke is written at once; with `settle` the trimmed
// text is written once typing pauses for that many milliseconds, or at once on Enter.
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
}: {
  name?: string;
  placeholder?: string;
  label?: string;
  style?: CSSProperties;
  settle?: number;
}) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const current = params.get(name) ?? '';
  const [text, setText] = useState(current);
  useEffect(() => setText(current), [current]);
  useEffect(() => {
    if (settle === undefined || text.trim() === current) return;
    const timer = setTimeout(() => setParams((p) => withFilter(p, name, text.trim() || null)), settle);
    return () => clearTimeout(timer);
  }, [settle, text, current, name, setParams]);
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
        if (settle === undefined) setParams((p) => withFilter(p, name, e.target.value), { replace: true });
      }}
      onSearch={settle === undefined ? undefined : (v) => setParams((p) => withFilter(p, name, v.trim() || null))}
    />
  );
}
