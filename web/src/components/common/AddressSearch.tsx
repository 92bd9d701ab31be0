// A search box bound to the address member "search" (or another name): typing writes it and
// returns the list to page 1; clearing removes it.
import { Input } from 'antd';
import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { withFilter } from './tableState';

export function AddressSearch({
  name = 'search',
  placeholder,
  label,
  width = 280,
}: {
  name?: string;
  placeholder?: string;
  label?: string;
  width?: number;
}) {
  const [params, setParams] = useSearchParams();
  const current = params.get(name) ?? '';
  const [text, setText] = useState(current);
  useEffect(() => setText(current), [current]);
  return (
    <Input.Search
      allowClear
      style={{ width }}
      value={text}
      placeholder={placeholder}
      aria-label={label ?? placeholder}
      onChange={(e) => {
        setText(e.target.value);
        setParams((p) => withFilter(p, name, e.target.value), { replace: true });
      }}
    />
  );
}
