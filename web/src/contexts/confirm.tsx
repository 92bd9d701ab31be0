// One pending confirmation for the whole frame.
import { Modal } from 'antd';
import { createContext, useCallback, useContext, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

interface Pending {
  content: ReactNode;
  action: () => unknown | Promise<unknown>;
}

const ConfirmContext = createContext<(content: ReactNode, action: Pending['action']) => void>(() => {});

export function ConfirmProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [pending, setPending] = useState<Pending | null>(null);
  const [busy, setBusy] = useState(false);
  const ask = useCallback((content: ReactNode, action: Pending['action']) => setPending({ content, action }), []);
  const confirm = async () => {
    if (!pending) return;
    setBusy(true);
    try {
      await pending.action();
    } finally {
      setBusy(false);
      setPending(null);
    }
  };
  return (
    <ConfirmContext.Provider value={ask}>
      {children}
      <Modal
        open={pending !== null}
        title={t('action.confirmAction')}
        okText={t('action.confirm')}
        cancelText={t('action.cancel')}
        confirmLoading={busy}
        onOk={confirm}
        onCancel={() => setPending(null)}
        mask={{ closable: true }}
        aria-label="Confirmation Dialog"
        destroyOnHidden
      >
        {pending?.content}
      </Modal>
    </ConfirmContext.Provider>
  );
}

export function useConfirm() {
  return useContext(ConfirmContext);
}
