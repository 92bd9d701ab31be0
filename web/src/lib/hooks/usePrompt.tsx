// Guard against leaving a page with unsaved edits.
import { App, Button, Space } from 'antd';
import { useCallback, useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useBlocker, type Location } from 'react-router';
import { isDesktop, setUnsavedChanges } from '../shell/bridge';

export const PROMPT_TOAST_KEY = 'use-prompt-toast-id';

// The shell holds one flag for the whole window while any number of guards are active: it is set
// when the first guard becomes active and cleared only when the last one ends.
let activeGuards = 0;

function holdShellFlag(): () => void {
  activeGuards += 1;
  if (activeGuards === 1) {
    setUnsavedChanges(true).catch((e) => console.error('Ошибка при установке флага несохраненных изменений:', e));
  }
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    activeGuards -= 1;
    if (activeGuards === 0) {
      setUnsavedChanges(false).catch((e) => console.error('Ошибка при сбросе флага несохраненных изменений:', e));
    }
  };
}

// A navigation that only changes the query (paging, filters) is never blocked.
export function isBlockedNavigation(next: Pick<Location, 'search'>): boolean {
  return next.search === '' || next.search === '?';
}

export function usePrompt(message: string, when = true) {
  const { notification } = App.useApp();
  const { t } = useTranslation();
  const blocker = useBlocker(
    useCallback(({ nextLocation }: { nextLocation: Location }) => when && isBlockedNavigation(nextLocation), [when]),
  );

  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    notification.open({
      key: PROMPT_TOAST_KEY,
      placement: 'top',
      duration: 0,
      title: <span style={{ whiteSpace: 'pre-line' }}>{message}</span>,
      closable: false,
      actions: (
        <Space>
          <Button
            onClick={() => {
              notification.destroy(PROMPT_TOAST_KEY);
              blocker.reset?.();
            }}
          >
            {t('action.cancel')}
          </Button>
          <Button
            type="primary"
            onClick={() => {
              notification.destroy(PROMPT_TOAST_KEY);
              blocker.proceed?.();
            }}
          >
            {t('action.confirm')}
          </Button>
        </Space>
      ),
    });
  }, [blocker, message, notification, t]);

  // The shell asks before closing the main window while this flag is set.
  useEffect(() => {
    if (!when || !isDesktop()) return;
    return holdShellFlag();
  }, [when]);

  useEffect(() => {
    if (!when) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = message;
      return message;
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [when, message]);
}
