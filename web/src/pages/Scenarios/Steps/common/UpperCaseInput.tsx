// A text field that upper-cases what is typed and keeps the caret where it was (durations such
// as "P00DT00H00M00S").
import { Input, type InputProps, type InputRef } from 'antd';
import { useLayoutEffect, useRef } from 'react';

export function UpperCaseInput({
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
      onChange={(e) => {
        caret.current = [e.target.selectionStart, e.target.selectionEnd];
        onChange(e.target.value.toUpperCase());
      }}
    />
  );
}
