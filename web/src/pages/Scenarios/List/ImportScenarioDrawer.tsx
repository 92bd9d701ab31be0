// "Импортировать сценарий": one scenario file, its name and timeout. The file is checked as it is
// attached; a valid one fills the fields the user has left empty.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Alert, Form, Input } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DropZone, type KeptFile } from '../../../components/common/DropZone';
import { DurationInput } from '../../../components/common/DurationInput';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { isDuration } from '../../../lib/utils/duration';
import { toast } from '../../../lib/toast';
import { trimDeep } from '../../../lib/utils/format';
import { SCENARIOS_KEY, scenarioApi } from './scenarioApi';
import {
  checkScenarioFile,
  importBody,
  restCollections,
  restRequestsKey,
  TIMEOUT_PLACEHOLDER,
  type ScenarioFile,
} from './listLogic';

type FileError = 'badJson' | 'badContent' | 'readFailed';

export function ImportScenarioDrawer({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [file, setFile] = useState<ScenarioFile | undefined>();
  const [error, setError] = useState<FileError | undefined>();
  const [name, setName] = useState('');
  const [timeout, setTimeoutText] = useState('');
  const timeoutWrong = timeout.trim() !== '' && !isDuration(timeout);
  const [round, setRound] = useState(0);

  const reset = () => {
    setFile(undefined);
    setError(undefined);
    setName('');
    setTimeoutText('');
    setRound((r) => r + 1);
  };
  const close = () => {
    reset();
    onClose();
  };

  const attach = async (kept: KeptFile[]) => {
    const attached = kept[0]?.file;
    setFile(undefined);
    setError(undefined);
    if (!attached) return;
    let text: string;
    try {
      text = await attached.text();
    } catch {
      setError('readFailed');
      return;
    }
    const checked = checkScenarioFile(text);
    if ('error' in checked) {
      setError(checked.error);
      return;
    }
    setFile(checked.file);
    const s = checked.file.scenario;
    setName((n) => (n.trim() === '' && typeof s.name === 'string' ? s.name : n));
    setTimeoutText((v) => (v.trim() === '' && typeof s.timeout === 'string' ? s.timeout : v));
  };

  const importIt = useMutation({
    mutationFn: (v: { file: ScenarioFile; name: string; timeout: string }) => {
      const x = trimDeep({ name: v.name, timeout: v.timeout });
      return scenarioApi.import(x.name, trimDeep(importBody(v.file, x.name, x.timeout)));
    },
    onSuccess: async (saved) => {
      toast.success(t('scenarioList.toasts.imported'));
      for (const id of restCollections(saved?.schema)) client.removeQueries({ queryKey: restRequestsKey(id) });
      await client.invalidateQueries({ queryKey: [SCENARIOS_KEY] });
    },
  });

  const nameValid = name.trim() !== '';
  return (
    <SideDrawer
      open={open}
      title={t('scenarioList.list.import')}
      size={480}
      closeText={t('scenarioList.cancel')}
      okText={t('scenarioList.confirm')}
      okDisabled={!file || !nameValid || timeoutWrong || importIt.isPending}
      onClose={close}
      onOk={() => {
        if (!file) return;
        importIt.mutate({ file, name, timeout });
        close();
      }}
    >
      <Form layout="vertical">
        <Form.Item label={t('scenarioList.importFile.file')} required>
          <DropZone key={round} kind="SCENARIO" maxFiles={1} onChange={(kept) => void attach(kept)} />
        </Form.Item>
        {error && <Alert type="error" showIcon title={t(`scenarioList.importFile.${error}`)} role="alert" />}
        <Form.Item
          label={t('scenarioList.name')}
          required
          style={{ marginTop: 16 }}
          validateStatus={name !== '' && !nameValid ? 'error' : undefined}
          help={name !== '' && !nameValid ? t('scenarioList.required') : undefined}
        >
          <Input aria-label={t('scenarioList.name')} value={name} onChange={(e) => setName(e.target.value)} />
        </Form.Item>
        <Form.Item
          label={t('scenarioList.timeout')}
          validateStatus={timeoutWrong ? 'error' : undefined}
          help={timeoutWrong ? t('scenarioList.timeoutInvalid') : undefined}
        >
          <DurationInput
            aria-label={t('scenarioList.timeout')}
            placeholder={TIMEOUT_PLACEHOLDER}
            value={timeout}
            onChange={setTimeoutText}
          />
        </Form.Item>
      </Form>
    </SideDrawer>
  );
}
