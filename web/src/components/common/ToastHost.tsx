import { LoadingOutlined } from '@ant-design/icons';
import { App } from 'antd';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from '../../lib/toast';

// Shows the toasts raised through the toast bus (bottom right). A toast with the key of one
// already shown replaces it.
export function ToastHost() {
  const { notification } = App.useApp();
  const { t } = useTranslation();
  useEffect(
    () =>
      toast.subscribe((m) => {
        if ('close' in m) {
          notification.destroy(m.close);
          return;
        }
        const title = m.title ?? (m.kind === 'success' ? t('success') : undefined);
        const common = {
          key: m.key,
          title,
          description: m.text ? <span style={{ whiteSpace: 'pre-line' }}>{m.text}</span> : undefined,
          placement: 'bottomRight' as const,
          duration: m.duration ?? 4.5,
        };
        if (m.kind === 'loading') notification.warning({ ...common, icon: <LoadingOutlined /> });
        else notification[m.kind](common);
      }),
    [notification, t],
  );
  return null;
}
