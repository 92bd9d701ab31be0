// "Поделиться шаблоном" on another user's profile: the current user's templates on available
// brokers, searchable, chosen one by one or all at once, with an optional comment.
import { CloseOutlined } from '@ant-design/icons';
import { Button, Checkbox, Flex, Input, Modal, Popover, Tag, Typography } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BrokerKindIcon } from '../../components/common/BrokerKindIcon';
import { endpoints, type TemplateHeader } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import { restWordKey, shareChips } from './profileLogic';

const WIDTH = 720;

export function ShareTemplatesDialog({ open, login, onClose }: { open: boolean; login: string; onClose: () => void }) {
  const { t } = useTranslation();
  const headers = useEndpointQuery('getAllTemplateHeaders', [undefined], { enabled: open });
  const brokers = useEndpointQuery('getBrokers', [], { enabled: open });
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<number[]>([]);
  const [commenting, setCommenting] = useState(false);
  const [comment, setComment] = useState('');
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    setSearch('');
    setChosen([]);
    setCommenting(false);
    setComment('');
  }, [open]);
  const available = useMemo(() => new Set((brokers.data ?? []).map((b) => b.name)), [brokers.data]);
  const mine = (Array.isArray(headers.data) ? headers.data : []).filter(
    (h) => h.id !== undefined && available.has(h.queue?.brokerName),
  );
  const listed = mine.filter((h) => (h.name ?? '').toLowerCase().includes(search.toLowerCase()));
  const byId = new Map(mine.map((h) => [h.id!, h]));
  const allChosen = mine.length > 0 && mine.every((h) => chosen.includes(h.id!));
  const chips = shareChips(chosen, mine.length, WIDTH);
  const toggle = (id: number) => setChosen((c) => (c.includes(id) ? c.filter((x) => x !== id) : [...c, id]));
  const share = useApiMutation(
    (p: { ids: number[]; text?: string }) => endpoints.shareTemplatesWithUser(login, p.ids, p.text),
    [],
    { onSuccess: () => toast.success(t('shareTemplates.sent')) },
  );
  const chip = (id: number) => (
    <Tag key={id} closable onClose={() => toggle(id)} closeIcon={<CloseOutlined />} className="vorn-share-chip">
      {byId.get(id)?.name}
    </Tag>
  );
  const row = (h: TemplateHeader) => (
    <Flex key={h.id} align="center" gap={8} className="vorn-share-row" onClick={() => toggle(h.id!)}>
      <BrokerKindIcon kind={h.queue?.brokerType} />
      <span style={{ flex: 1 }}>{h.name}</span>
      <Typography.Text type="secondary">{h.queue?.brokerName}</Typography.Text>
      <Checkbox checked={chosen.includes(h.id!)} aria-label={h.name} />
    </Flex>
  );
  return (
    <Modal
      open={open}
      width={WIDTH}
      title={t('shareTemplates.dialogTitle')}
      onCancel={onClose}
      destroyOnHidden
      footer={
        <Flex justify="flex-end" gap={8}>
          <Button onClick={onClose}>{t('shareTemplates.close')}</Button>
          <Button
            type="primary"
            disabled={chosen.length === 0}
            onClick={() => {
              onClose();
              share.mutate({ ids: chosen, text: commenting && comment.trim() ? comment.trim() : undefined });
            }}
          >
            {t('shareTemplates.share')}
          </Button>
        </Flex>
      }
    >
      <Flex vertical gap={10} ref={box}>
        <Button type="link" style={{ alignSelf: 'flex-start', padding: 0 }} onClick={() => setCommenting((c) => !c)}>
          {t('shareTemplates.addComment')}
        </Button>
        {commenting && (
          <Input.TextArea
            rows={3}
            aria-label={t('shareTemplates.addComment')}
            value={comment}
            onChange={(e) => setComment(e.target.value)}
          />
        )}
        <Input.Search allowClear placeholder={t('search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <Flex gap={6} wrap="wrap" data-testid="share-chips">
          {chips.all ? (
            <Tag closable onClose={() => setChosen([])} className="vorn-share-chip">
              {t('shareTemplates.allTemplates')}
            </Tag>
          ) : (
            chips.shown.map(chip)
          )}
          {chips.rest.length > 0 && (
            <Popover
              content={
                <Flex vertical gap={4}>
                  {chips.rest.map(chip)}
                </Flex>
              }
            >
              <Tag>
                + {chips.rest.length} {t(`shareTemplates.${restWordKey(chips.rest.length)}`)}
              </Tag>
            </Popover>
          )}
        </Flex>
        <div className="vorn-share-list">
          {search === '' && mine.length > 0 && (
            <Flex
              align="center"
              gap={8}
              className="vorn-share-row"
              onClick={() => setChosen(allChosen ? [] : mine.map((h) => h.id!))}
            >
              <span style={{ flex: 1 }}>
                {t('shareTemplates.allRow', {
                  action: allChosen ? t('shareTemplates.remove') : t('shareTemplates.choose'),
                })}
              </span>
              <Checkbox checked={allChosen} aria-label={t('shareTemplates.allTemplates')} />
            </Flex>
          )}
          {listed.map(row)}
        </div>
      </Flex>
    </Modal>
  );
}
