// The duration field: a masked "чч:мм:сс" input whose form value is a number in the output unit.
import { Form, Input } from 'antd';
import type { NamePath } from 'antd/es/form/interface';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cleanTime, completeTime, displayTime, keyEdit, pastedTime, timeValue, type TimeUnit } from './timeInput';

interface ControlProps {
  value?: number | null;
  onChange?: (value: number | undefined) => void;
  unit: TimeUnit;
  placeholder: string;
  size: 'small' | 'middle' | 'large';
  id?: string;
  label?: string;
}

function TimeInput({ value, onChange, unit, placeholder, size, id, label }: ControlProps) {
  const [working, setWorking] = useState<string | null>(null);
  // Every edit renders again, so the caret moves even when the text stays the same.
  const [, setEdits] = useState(0);
  const caret = useRef<number | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  useLayoutEffect(() => {
    if (caret.current !== null && input.current) {
      input.current.setSelectionRange(caret.current, caret.current);
      caret.current = null;
    }
  });
  const apply = (text: string, at: number) => {
    setWorking(text);
    setEdits((n) => n + 1);
    caret.current = at;
    onChange?.(text === '' ? undefined : timeValue(text, unit));
  };
  const shown = working ?? displayTime(value, unit);
  return (
    <Input
      id={id}
      aria-label={label}
      size={size}
      inputMode="numeric"
      pattern="[0-9:]*"
      placeholder={placeholder}
      value={shown}
      ref={(r) => {
        input.current = r?.input ?? null;
      }}
      onFocus={() => setWorking(displayTime(value, unit))}
      onKeyDown={(e) => {
        const el = e.currentTarget;
        const edit = keyEdit(
          working ?? '',
          el.selectionStart ?? 0,
          el.selectionEnd ?? 0,
          e.key,
          e.ctrlKey || e.metaKey || e.altKey,
        );
        if (edit === 'default') return;
        e.preventDefault();
        if (edit !== 'ignore') apply(edit.text, edit.caret);
      }}
      onChange={(e) => {
        const cleaned = cleanTime(e.target.value, e.target.selectionStart ?? e.target.value.length);
        apply(cleaned.text, cleaned.caret);
      }}
      onPaste={(e) => {
        e.preventDefault();
        try {
          const text = pastedTime(e.clipboardData.getData('text'));
          if (text !== undefined) apply(text, text.length);
        } catch {
          // an unreadable clipboard changes nothing
        }
      }}
      onBlur={() => {
        const done = completeTime(working ?? '');
        setWorking(null);
        onChange?.(done === '' ? undefined : timeValue(done, unit));
      }}
    />
  );
}

export function TimeInputField({
  label,
  name,
  isRequired,
  inputSize = 'M',
  placeholder,
  outputUnit = 'seconds',
  tooltip,
  ariaLabel,
}: {
  label: ReactNode;
  ariaLabel?: string;
  name: NamePath;
  isRequired?: boolean;
  inputSize?: 'S' | 'M' | 'L';
  placeholder?: string;
  outputUnit?: TimeUnit;
  tooltip?: ReactNode;
}) {
  const { t } = useTranslation();
  const size = inputSize === 'S' ? 'small' : inputSize === 'L' ? 'large' : 'middle';
  return (
    <Form.Item
      label={label}
      name={name}
      required={isRequired}
      tooltip={tooltip}
      preserve={false}
      rules={[
        {
          validator: (_r, v: unknown) =>
            v === undefined || v === null || (typeof v === 'number' && v >= 0)
              ? Promise.resolve()
              : Promise.reject(new Error(t('tarantoolArea.time.invalid'))),
        },
      ]}
    >
      <TimeInput
        unit={outputUnit}
        size={size}
        placeholder={placeholder ?? t('tarantoolArea.time.placeholder')}
        label={ariaLabel ?? (typeof label === 'string' ? label : undefined)}
      />
    </Form.Item>
  );
}
