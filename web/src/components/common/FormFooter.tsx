// The row of buttons under a create form: cancel, then the primary apply button (its label
// "Apply" unless given), with the form's own gap above it and, in a drawer, on the right.
import { Button, Flex } from 'antd';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export function FormFooter({
  onCancel,
  cancelDisabled,
  onApply,
  applyDisabled,
  applyLabel,
  marginTop,
  end,
}: {
  onCancel: () => void;
  cancelDisabled?: boolean;
  onApply: () => void;
  applyDisabled: boolean;
  applyLabel?: ReactNode;
  marginTop?: number;
  end?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <Flex gap={8} justify={end ? 'flex-end' : undefined} style={marginTop === undefined ? undefined : { marginTop }}>
      <Button disabled={cancelDisabled} onClick={onCancel}>
        {t('action.cancel')}
      </Button>
      <Button type="primary" disabled={applyDisabled} onClick={onApply}>
        {applyLabel ?? t('queueScreens.apply')}
      </Button>
    </Flex>
  );
}
