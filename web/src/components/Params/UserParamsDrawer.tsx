// The local parameters of a message, template or request: rows come and go with the
// placeholders; saving stores the list and rewrites renamed placeholders in the bound fields.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SideDrawer } from '../common/SideDrawer';
import { useEndpointQuery } from '../../lib/api/queryClient';
import type { LocalParameter } from '../../redux/store';
import { boundsForForm, boundsForStore, renamedPairs, validateParams } from './paramLogic';
import { ParamsList } from './ParamsList';

export function UserParamsDrawer({
  open,
  list,
  onSave,
  onClose,
}: {
  open: boolean;
  list: LocalParameter[];
  onSave: (list: LocalParameter[], renames: [string, string][]) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<LocalParameter[]>([]);
  const [tried, setTried] = useState(false);
  const globals = useEndpointQuery('getUserParameters', [], { enabled: open, meta: { silent: true } });
  useEffect(() => {
    if (open) {
      setDraft(boundsForForm(list));
      setTried(false);
    }
  }, [open, list]);
  const save = () => {
    setTried(true);
    if (!validateParams(draft).valid) return;
    const stored = boundsForStore(draft).map((p) => ({ ...p, key: p.key.trim() }));
    onSave(stored, renamedPairs(list, stored));
    onClose();
  };
  return (
    <SideDrawer
      open={open}
      size="40%"
      title={t('templateParams.drawer.local')}
      onClose={onClose}
      closeText={t('templateParams.drawer.close')}
      okText={t('templateParams.drawer.save')}
      onOk={save}
    >
      <ParamsList
        list={draft}
        onChange={setDraft}
        global={false}
        globalKeys={(globals.data ?? []).map((g) => g.key ?? '')}
        showErrors={tried}
      />
    </SideDrawer>
  );
}
