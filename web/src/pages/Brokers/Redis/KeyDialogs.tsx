// The key browser's dialogs: editing a string value, adding a value to a set, list or hash, and
// adding a key of any of the six types.
import { Flex, Input, InputNumber, Select, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeEditor } from '../../../components/common/CodeEditor/CodeEditor';
import { ConfirmDialog } from '../../../components/common/ConfirmDialog';
import { useOpenedState, type Closable } from '../../../components/common/dialogState';
import { expiration, KEY_TYPES, newKeyValid, type KeyType, type NewKey } from './redisLogic';

export function EditValueDialog({
  open,
  value,
  onConfirm,
  onClose,
}: Closable & { value: string; onConfirm: (value: string) => Promise<unknown> }) {
  const { t } = useTranslation();
  const [text, setText] = useOpenedState(open, value);
  return (
    <ConfirmDialog
      open={open}
      title={t('redisArea.keys.editValue')}
      okText={t('redisArea.keys.confirm')}
      cancelText={t('redisArea.keys.cancel')}
      okDisabled={text === ''}
      width={720}
      onClose={onClose}
      onConfirm={() => onConfirm(text)}
    >
      <CodeEditor initialValue={value} onChange={setText} height={300} maxLines={45} language="json" />
    </ConfirmDialog>
  );
}

export function AddValueDialog({
  open,
  type,
  onConfirm,
  onClose,
}: Closable & { type: string; onConfirm: (v: { field: string; value: string }) => Promise<unknown> }) {
  const { t } = useTranslation();
  const [field, setField] = useOpenedState(open, '');
  const [value, setValue] = useOpenedState(open, '');
  const hash = type === 'HASH';
  return (
    <ConfirmDialog
      open={open}
      title={t('redisArea.keys.addValue')}
      okText={t('redisArea.keys.confirm')}
      cancelText={t('redisArea.keys.cancel')}
      okDisabled={hash ? field === '' : value === ''}
      onClose={onClose}
      onConfirm={() => onConfirm({ field, value })}
    >
      <Flex vertical gap={8}>
        {hash && (
          <>
            <Typography.Text>{t('redisArea.keys.enterField')}:</Typography.Text>
            <Input
              aria-label={t('redisArea.keys.enterField')}
              placeholder={t('redisArea.keys.fieldPlaceholder')}
              value={field}
              onChange={(e) => setField(e.target.value)}
            />
          </>
        )}
        <Typography.Text>{t('redisArea.keys.enterValue')}:</Typography.Text>
        <Input
          aria-label={t('redisArea.keys.enterValue')}
          placeholder={t('redisArea.keys.valuePlaceholder')}
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
      </Flex>
    </ConfirmDialog>
  );
}

export interface AddKeyRequest extends NewKey {
  expiration?: string;
}

export function AddKeyDialog({
  open,
  presetName,
  onConfirm,
  onClose,
}: Closable & { presetName: string; onConfirm: (k: AddKeyRequest) => Promise<unknown> }) {
  const { t } = useTranslation();
  const empty: NewKey = { name: presetName, type: 'String', value: '', field: '' };
  const [key, setKey] = useState<NewKey>(empty);
  const [time, setTime] = useState<{ h: number | null; m: number | null; s: number | null }>({
    h: null,
    m: null,
    s: null,
  });
  useEffect(() => {
    if (open) {
      setKey({ name: presetName, type: 'String', value: '', field: '' });
      setTime({ h: null, m: null, s: null });
    }
  }, [open, presetName]);
  const stream = key.type === 'Stream';
  return (
    <ConfirmDialog
      open={open}
      title={t('redisArea.keys.addKey')}
      okText={t('redisArea.keys.confirm')}
      cancelText={t('redisArea.keys.cancel')}
      okDisabled={!newKeyValid(key)}
      onClose={onClose}
      onConfirm={() =>
        onConfirm({
          ...key,
          name: key.name.trim(),
          expiration: stream ? undefined : expiration(time.h, time.m, time.s),
        })
      }
    >
      <Flex vertical gap={8}>
        <Typography.Text>{t('redisArea.keys.keyName')}</Typography.Text>
        <Input
          autoFocus
          aria-label={t('redisArea.keys.keyName')}
          placeholder={t('redisArea.keys.keyNamePlaceholder')}
          value={key.name}
          onChange={(e) => setKey({ ...key, name: e.target.value })}
        />
        <Typography.Text>{t('redisArea.keys.chooseType')}</Typography.Text>
        <Select
          aria-label={t('redisArea.keys.chooseType')}
          value={key.type}
          options={KEY_TYPES.map((v) => ({ value: v, label: v }))}
          onChange={(type: KeyType) => setKey({ ...key, type })}
        />
        {!stream && (
          <>
            <Typography.Text>{t('redisArea.keys.expiration')}</Typography.Text>
            <Flex gap={8}>
              {(['h', 'm', 's'] as const).map((part) => {
                const label = t(`redisArea.keys.${part === 'h' ? 'hours' : part === 'm' ? 'minutes' : 'seconds'}`);
                return (
                  <InputNumber
                    key={part}
                    min={0}
                    aria-label={label}
                    placeholder={label}
                    value={time[part]}
                    onChange={(v) => setTime({ ...time, [part]: typeof v === 'number' ? v : null })}
                  />
                );
              })}
            </Flex>
          </>
        )}
        {key.type === 'Hash' && (
          <>
            <Typography.Text>{t('redisArea.keys.hashField')}</Typography.Text>
            <Input
              aria-label={t('redisArea.keys.hashField')}
              placeholder={t('redisArea.keys.hashFieldPlaceholder')}
              value={key.field}
              onChange={(e) => setKey({ ...key, field: e.target.value })}
            />
          </>
        )}
        {!stream && (
          <>
            <Typography.Text>{t('redisArea.keys.enterValue')}:</Typography.Text>
            <Input.TextArea
              aria-label={t('redisArea.keys.enterValue')}
              rows={3}
              value={key.value}
              onChange={(e) => setKey({ ...key, value: e.target.value })}
            />
          </>
        )}
      </Flex>
    </ConfirmDialog>
  );
}
