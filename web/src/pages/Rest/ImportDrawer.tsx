// The import side panel: one attached file, the exchange format and the collection name. The
// file goes to the backend's import operation directly as the multipart part "source".
import { useQueryClient } from '@tanstack/react-query';
import { Form, Input, Select } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DropZone, type KeptFile } from '../../components/common/DropZone';
import { SideDrawer } from '../../components/common/SideDrawer';
import { ResponseError } from '../../lib/api/runtime';
import { reportError } from '../../lib/api/errors';
import { uploadDirect } from '../../lib/api/upload';
import { toast } from '../../lib/toast';
import { importNameOf, type ExchangeType } from './restLogic';

export function ImportDrawer({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [type, setType] = useState<ExchangeType>('POSTMAN');
  const [file, setFile] = useState<File | undefined>();
  const [name, setName] = useState('');
  const [round, setRound] = useState(0);
  const reset = () => {
    setFile(undefined);
    setName('');
    setRound((r) => r + 1);
  };
  const close = () => {
    reset();
    setType('POSTMAN');
    onClose();
  };
  const submit = async () => {
    if (!file) return;
    const form = new FormData();
    form.append('source', file);
    const query = new URLSearchParams({ collectionName: name.trim(), type });
    const chosen = file;
    close();
    try {
      const answer = await uploadDirect(`/core/rest/collections/import?${query}`, form);
      if (!answer.ok) throw new ResponseError(answer, `import of ${chosen.name} failed`);
      toast.success(t('restArea.done.collectionImported'));
      await client.invalidateQueries({ queryKey: ['rest'] });
    } catch (e) {
      await reportError(e);
    }
  };
  return (
    <SideDrawer
      open={open}
      title={t('restArea.importCollection')}
      size={480}
      closeText={t('action.cancel')}
      okText={t('action.confirm')}
      okDisabled={!file || name.trim() === ''}
      onOk={() => void submit()}
      onClose={close}
    >
      <Form layout="vertical" data-testid="rest-import">
        <Form.Item label={t('restArea.importType')} required>
          <Select
            aria-label={t('restArea.importType')}
            value={type}
            onChange={(v) => {
              reset();
              setType(v);
            }}
            options={(['POSTMAN', 'OPENAPI', 'VORN'] as const).map((v) => ({ value: v, label: v }))}
          />
        </Form.Item>
        <DropZone
          key={`${type}-${round}`}
          kind={type === 'POSTMAN' ? 'POSTMAN' : 'OPENAPI'}
          maxFiles={1}
          onChange={(files: KeptFile[]) => {
            setFile(files[0]?.file);
            setName(files[0] ? importNameOf(files[0].file.name) : '');
          }}
        />
        <Form.Item label={t('restArea.importName')} required style={{ marginTop: 16 }}>
          <Input aria-label={t('restArea.importName')} value={name} onChange={(e) => setName(e.target.value)} />
        </Form.Item>
      </Form>
    </SideDrawer>
  );
}
