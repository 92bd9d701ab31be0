// A duration field: what is typed is kept in the form the backend reads ("2s", "PT2S"), the caret
// stays where it was, and a text that is no duration is marked while it is edited.
import { Input, type InputProps, type InputRef } from 'antd';
import { useLayoutEffect, useRef } from 'react';
import { isDuration, normalizeDuration } from '../../../../lib/utils/duration';

export function DurationInput({
  value,
  onChange,
  ...rest
}: Omit<InputProps, 'value' | 'onChange'> & { value: string; onChange: (text: string) => void }) {
  const input = useRef<InputRef>(null);
  const caret = useRef<[number | null, number | null] | null>(null);
  useLayoutEffect(() => {
    const element = input.current?.input;
    if (!caret.current || !element) return;
    const [start, end] = caret.current;
    caret.current = null;
    if (document.activeElement === element) element.setSelectionRange(start, end);
  });
  return (
    <Input
      {...rest}
      ref={input}
      value={value}
      status={value.trim() !== '' && !isDuration(value) ? 'error' : rest.status}
      onChange={(e) => {
        caret.current = [e.target.selectionStart, e.target.selectionEnd];
        onChange(normalizeDuration(e.target.value));
      }}
    />
  );
}
