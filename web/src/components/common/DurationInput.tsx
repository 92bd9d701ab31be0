// A duration field: what is typed is kept in the form the backend reads ("2s", "PT2S"), the caret
// stays where it was, and a text the field cannot take (by default one that is no duration) is
// marked while it is edited.
import { Input, Typography, type InputProps, type InputRef } from 'antd';
import { useLayoutEffect, useRef } from 'react';
import { isDuration, normalizeDuration, sendInterval } from '../../lib/utils/duration';

export function DurationInput({
  value,
  onChange,
  reads = isDuration,
  ...rest
}: Omit<InputProps, 'value' | 'onChange'> & {
  value: string;
  onChange: (text: string) => void;
  reads?: (text: string) => boolean;
}) {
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
      status={value.trim() !== '' && !reads(value) ? 'error' : rest.status}
      onChange={(e) => {
        caret.current = [e.target.selectionStart, e.target.selectionEnd];
        onChange(normalizeDuration(e.target.value));
      }}
    />
  );
}

// The wait between repeated sends: the field, and beneath it why a text is refused.
export function SendDelayInput({
  value,
  onChange,
  label,
  refused,
  ...rest
}: Omit<InputProps, 'value' | 'onChange'> & {
  value: string;
  onChange: (text: string) => void;
  label: string;
  refused: string;
}) {
  const wrong = sendInterval(value) === null;
  return (
    <span style={{ display: 'inline-flex', flexDirection: 'column', gap: 2 }}>
      <DurationInput
        {...rest}
        aria-label={label}
        placeholder="PT2S"
        value={value}
        onChange={onChange}
        reads={(text) => sendInterval(text) !== null}
      />
      {wrong && (
        <Typography.Text type="danger" role="alert" data-testid="delay-invalid">
          {refused}
        </Typography.Text>
      )}
    </span>
  );
}
