// The payload and header editors of the stream brokers' send forms and templates, with the
// placeholders typed or inserted into them tracked as the form's local parameters.
import { CopyOutlined } from '@ant-design/icons';
import { Button, Collapse, Typography } from 'antd';
import { useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from '../../lib/toast';
import type { LocalParameter } from '../../redux/store';
import { CodeEditor } from '../common/CodeEditor/CodeEditor';
import { insertAt, nextParamKey, parseParams, placeholderOf, renamePlaceholders } from '../Params/paramLogic';

export interface EditedMessage {
  payload: string;
  headers: string;
  params: LocalParameter[];
}

type Field = 'payload' | 'headers';

// Edits of the two texts, the placeholder insertion at the cursor and parameter renames. A change
// made here, not typed, gives the editors a new revision so that they show it.
export function usePlaceholderEditing<F extends EditedMessage>(setForm: Dispatch<SetStateAction<F>>) {
  const [revision, setRevision] = useState(0);
  const cursor = useRef<{ field: Field; row: number; column: number }>({ field: 'payload', row: 1, column: 1 });
  const bump = () => setRevision((r) => r + 1);
  return {
    revision,
    bump,
    cursorAt: (field: Field) => (row: number, column: number) => (cursor.current = { field, row, column }),
    edit: (field: Field, text: string) =>
      setForm((f) => {
        const next = { ...f, [field]: text };
        return { ...next, params: parseParams([next.payload, next.headers], f.params) };
      }),
    insert: () => {
      bump();
      setForm((f) => {
        const key = nextParamKey(f.params, f.params.length + 1);
        const { field, row, column } = cursor.current;
        return {
          ...f,
          [field]: insertAt(f[field], row, column, placeholderOf(key)),
          params: [...f.params, { key, value: { type: 'DEFAULT' } }],
        };
      });
    },
    saveParams: (list: LocalParameter[], renames: [string, string][]) => {
      bump();
      setForm((f) => ({
        ...f,
        params: list,
        payload: renamePlaceholders(f.payload, renames),
        headers: renamePlaceholders(f.headers, renames),
      }));
    },
  };
}

// The same editing for a form that keeps the texts and the local parameters apart (the template
// forms): the editors' changes go back to each part's owner.
export function useFieldsPlaceholderEditing<V extends { payload: string; headers: string }>(
  values: V | undefined,
  params: LocalParameter[],
  onChange: (v: V) => void,
  onParams: (p: LocalParameter[]) => void,
) {
  const latest = useRef<V & EditedMessage>({ ...values!, params });
  latest.current = { ...values!, params };
  const setForm: Dispatch<SetStateAction<V & EditedMessage>> = (action) => {
    const next = typeof action === 'function' ? action(latest.current) : action;
    latest.current = next;
    const { params: nextParams, ...rest } = next;
    onChange(rest as unknown as V);
    if (nextParams !== params) onParams(nextParams);
  };
  return usePlaceholderEditing(setForm);
}

export function PayloadHeadersSections({
  form,
  editing,
  heights,
  headersInvalid,
}: {
  form: EditedMessage;
  editing: ReturnType<typeof usePlaceholderEditing>;
  heights: [number, number];
  headersInvalid?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <Collapse
      defaultActiveKey={['payload', 'headers']}
      items={[
        {
          key: 'payload',
          label: t('brokerScreens.payload'),
          extra: (
            <Button
              size="small"
              type="text"
              icon={<CopyOutlined />}
              aria-label={t('brokerScreens.copy')}
              onClick={(e) => {
                e.stopPropagation();
                void navigator.clipboard?.writeText(form.payload);
                toast.success(t('brokerScreens.copied'));
              }}
            />
          ),
          children: (
            <div data-testid="send-payload">
              <CodeEditor
                key={`p${editing.revision}`}
                initialValue={form.payload}
                onChange={(v) => editing.edit('payload', v)}
                onCursor={editing.cursorAt('payload')}
                language="json"
                height={heights[0]}
              />
            </div>
          ),
        },
        {
          key: 'headers',
          label: t('brokerScreens.headers'),
          children: (
            <div data-testid="send-headers">
              <CodeEditor
                key={`h${editing.revision}`}
                initialValue={form.headers}
                onChange={(v) => editing.edit('headers', v)}
                onCursor={editing.cursorAt('headers')}
                language="json"
                height={heights[1]}
              />
              {headersInvalid && <Typography.Text type="danger">{t('validation:json')}</Typography.Text>}
            </div>
          ),
        },
      ]}
    />
  );
}
