// The rows of a parameter list: the key, the button showing the type (opening the type drawer),
// and in the global list a delete button; the list error above it.
import { DeleteOutlined, InfoCircleOutlined, WarningOutlined } from '@ant-design/icons';
import { Alert, Button, Empty, Flex, Input, Tooltip, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { LocalParameter } from '../../redux/store';
import { PARAM_TYPES, validateParams, type ParamValue } from './paramLogic';
import { ParamTypeDrawer } from './ParamTypeDrawer';

export function ParamsList({
  list,
  onChange,
  global,
  globalKeys,
  showErrors,
}: {
  list: LocalParameter[];
  onChange: (list: LocalParameter[]) => void;
  global: boolean;
  globalKeys?: string[];
  showErrors: boolean;
}) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState<number | null>(null);
  const check = validateParams(list);
  const set = (i: number, p: Partial<LocalParameter>) =>
    onChange(list.map((row, j) => (j === i ? { ...row, ...p } : row)));
  return (
    <div className="vorn-params-list">
      {showErrors && check.duplicates.length > 0 && (
        <Alert
          type="error"
          showIcon
          style={{ marginBottom: 12 }}
          title={t('templateParams.drawer.duplicates', { duplicateArray: check.duplicates.join(', ') })}
        />
      )}
      <Flex className="vorn-params-head" gap={12}>
        <Typography.Text strong style={{ flex: 1 }}>
          {t('templateParams.drawer.name')}
        </Typography.Text>
        <Typography.Text strong style={{ flex: 1 }}>
          {t('templateParams.drawer.value')}{' '}
          <Tooltip
            title={
              <div>
                {PARAM_TYPES.map((ty) => (
                  <div key={ty}>{t(`templateParams.descriptions.${ty}`)}</div>
                ))}
              </div>
            }
          >
            <InfoCircleOutlined />
          </Tooltip>
        </Typography.Text>
        {global && <span style={{ width: 32 }} />}
      </Flex>
      {list.length === 0 && (
        <Empty
          image={Empty.PRESENTED_IMAGE_SIMPLE}
          description={global ? t('templateParams.drawer.noneGlobal') : t('templateParams.drawer.none')}
        />
      )}
      {list.map((p, i) => {
        const rowErrors = showErrors ? check.rows[i] : {};
        const missing = !global && p.value?.type === 'DEFAULT' && !(globalKeys ?? []).includes(p.key);
        const typeError = showErrors && Object.keys(rowErrors).some((k) => k !== 'key');
        return (
          <Flex key={i} gap={12} align="flex-start" className="vorn-param-row" data-testid={`param-row-${i}`}>
            <div style={{ flex: 1 }}>
              <Input
                aria-label={t('templateParams.drawer.name')}
                placeholder={t('templateParams.drawer.placeholder')}
                value={p.key}
                autoFocus={p.key === ''}
                status={rowErrors.key ? 'error' : undefined}
                onChange={(e) => set(i, { key: e.target.value })}
                suffix={
                  missing ? (
                    <Tooltip title={t('templateParams.drawer.globalMissing', { paramKey: p.key })}>
                      <WarningOutlined style={{ color: '#faad14' }} />
                    </Tooltip>
                  ) : undefined
                }
              />
              {rowErrors.key && <Typography.Text type="danger">{t(`validation:${rowErrors.key}`)}</Typography.Text>}
            </div>
            <Button style={{ flex: 1 }} danger={typeError} onClick={() => setEditing(i)}>
              {p.value?.type ? t(`templateParams.types.${p.value.type}`) : t('templateParams.drawer.choose')}
            </Button>
            {global && (
              <Tooltip title={t('templateParams.drawer.remove')}>
                <Button
                  icon={<DeleteOutlined />}
                  aria-label={t('templateParams.drawer.remove')}
                  onClick={() => onChange(list.filter((_, j) => j !== i))}
                />
              </Tooltip>
            )}
          </Flex>
        );
      })}
      <ParamTypeDrawer
        open={editing !== null}
        paramKey={editing === null ? '' : (list[editing]?.key ?? '')}
        value={editing === null ? undefined : list[editing]?.value}
        global={global}
        onClose={() => setEditing(null)}
        onSave={(value: ParamValue) => editing !== null && set(editing, { value })}
      />
    </div>
  );
}
