// The user's global parameters, kept by the backend.
import { PlusOutlined } from '@ant-design/icons';
import { Button, Spin } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SideDrawer } from '../common/SideDrawer';
import { endpoints, type UserParameter } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import type { LocalParameter } from '../../redux/store';
import { boundsForForm, boundsForStore, nextParamKey, validateParams } from './paramLogic';
import { ParamsList } from './ParamsList';

export function GlobalParamsDrawer({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const stored = useEndpointQuery('getUserParameters', [], { enabled: open });
  const [list, setList] = useState<LocalParameter[]>([]);
  const save = useApiMutation((l: UserParameter[]) => endpoints.setUserParameters(l), ['getUserParameters'], {
    onSuccess: () => {
      toast.success(t('templateParams.drawer.saved'));
      onClose();
    },
  });
  // Refilled each time it opens.
  useEffect(() => {
    if (open && stored.data)
      setList(
        boundsForForm((stored.data as LocalParameter[]).map((p) => ({ key: p.key ?? '', value: p.value ?? {} }))),
      );
  }, [open, stored.data]);
  useEffect(() => {
    if (open) void stored.refetch();
    // refetched on every opening
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const valid = validateParams(list).valid;
  return (
    <SideDrawer
      open={open}
      size="40%"
      title={t('templateParams.drawer.global')}
      onClose={onClose}
      extra={
        <Button
          icon={<PlusOutlined />}
          onClick={() => setList((l) => [...l, { key: nextParamKey(l, 1), value: { type: 'STRING', value: '' } }])}
        >
          {t('templateParams.drawer.addGlobal')}
        </Button>
      }
      closeText={t('templateParams.drawer.close')}
      okText={t('templateParams.drawer.save')}
      okDisabled={save.isPending || !valid}
      onOk={() => save.mutate(boundsForStore(list))}
    >
      {stored.isLoading ? <Spin /> : <ParamsList list={list} onChange={setList} global showErrors />}
    </SideDrawer>
  );
}
