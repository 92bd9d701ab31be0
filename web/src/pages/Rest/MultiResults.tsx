// The repeated send: its side panel, and the results view (totals, one entry per iteration, and
// the chosen iteration's answer, request body and headers).
import { ArrowLeftOutlined } from '@ant-design/icons';
import { Button, Empty, Flex, Form, Input, InputNumber, Splitter, Tabs, Typography } from 'antd';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeViewer } from '../../components/common/CodeEditor/CodeEditor';
import { SideDrawer } from '../../components/common/SideDrawer';
import type { Answer, HttpRequest } from './restApi';
import { PairTable, StatusBar } from './ResponsePanel';
import { delayMillis, detectContentType, headerValue, METHOD_COLORS, prettyBody, totals } from './restLogic';

export function MultiSendDrawer({
  open,
  onClose,
  onSend,
}: {
  open: boolean;
  onClose: () => void;
  onSend: (iterations: number, delay: string) => void;
}) {
  const { t } = useTranslation();
  const [iterations, setIterations] = useState<number>(1);
  const [delay, setDelay] = useState('');
  return (
    <SideDrawer
      open={open}
      title={t('restArea.editor.sendMultiple')}
      size={420}
      closeText={t('restArea.multi.cancel')}
      okText={t('restArea.editor.send')}
      onOk={() => delayMillis(delay) !== undefined && onSend(iterations, delay)}
      onClose={onClose}
    >
      <Form layout="vertical" data-testid="rest-multi-form">
        <Form.Item label={t('restArea.multi.iterations')}>
          <InputNumber
            aria-label={t('restArea.multi.iterations')}
            min={0}
            value={iterations}
            onChange={(v) => setIterations(v ?? 0)}
            style={{ width: '100%' }}
          />
        </Form.Item>
        <Form.Item
          label={t('restArea.multi.delay')}
          validateStatus={delayMillis(delay) === undefined ? 'error' : ''}
          help={delayMillis(delay) === undefined ? t('restArea.multi.delayInvalid') : undefined}
        >
          <Input
            aria-label={t('restArea.multi.delay')}
            placeholder="P00DT00H00M00S"
            value={delay}
            onChange={(e) => setDelay(e.target.value)}
          />
        </Form.Item>
      </Form>
    </SideDrawer>
  );
}

export function MultiResults({
  request,
  answers,
  delay,
  onBack,
  onSave,
}: {
  request: HttpRequest;
  answers: Answer[] | undefined;
  delay: number;
  onBack: () => void;
  onSave: (a: Answer) => void;
}) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState(0);
  const sum = useMemo(() => totals(answers ?? [], delay), [answers, delay]);
  const answer = answers?.[chosen];
  const body = useMemo(() => {
    if (!answer?.body || !headerValue(answer.headers, 'Content-Type')) return '';
    return prettyBody(answer.body, detectContentType(answer.headers, ''));
  }, [answer]);
  const ms = t('restArea.response.ms');
  return (
    <div className="vorn-rest-multi" data-testid="rest-multi">
      <Flex gap={24} align="center" className="vorn-rest-multi-top">
        <Button icon={<ArrowLeftOutlined />} onClick={onBack}>
          {t('restArea.multi.back')}
        </Button>
        <span>
          {t('restArea.multi.total')}:{' '}
          <b data-testid="rest-multi-total">{sum.total === undefined ? '' : `${sum.total}${ms}`}</b>
        </span>
        <span>
          {t('restArea.multi.count')}: <b data-testid="rest-multi-count">{answers?.length ?? 0}</b>
        </span>
        <span>
          {t('restArea.multi.average')}: <b>{sum.average === undefined ? '' : `${sum.average}${ms}`}</b>
        </span>
      </Flex>
      {!answers ? (
        <Empty description={t('restArea.response.noData')} />
      ) : (
        <Splitter className="vorn-rest-multi-split">
          <Splitter.Panel defaultSize="25%" min="20%" collapsible>
            {answers.map((_, i) => (
              <div
                key={i}
                className={`vorn-rest-multi-entry${i === chosen ? ' vorn-rest-row-selected' : ''}`}
                onClick={() => setChosen(i)}
                data-testid={`rest-iteration-${i + 1}`}
              >
                <div>
                  {t('restArea.multi.iteration')} {i + 1}
                </div>
                <div>
                  <span style={{ color: METHOD_COLORS[request.method ?? 'GET'], fontWeight: 600 }}>
                    {request.method}
                  </span>{' '}
                  {request.name}
                </div>
                <Typography.Text type="secondary" ellipsis>
                  {request.url}
                </Typography.Text>
              </div>
            ))}
          </Splitter.Panel>
          <Splitter.Panel>
            {answer && (
              <div className="vorn-rest-response">
                <StatusBar answer={answer} onSave={() => onSave(answer)} />
                <Tabs
                  size="small"
                  items={[
                    {
                      key: 'body',
                      label: t('restArea.response.body'),
                      children: body ? (
                        <CodeViewer
                          value={body}
                          language={
                            /^text\/(html|plain)/.test(headerValue(answer.headers, 'Content-Type') ?? '')
                              ? 'html'
                              : 'json'
                          }
                          height={260}
                          fixedHeight
                        />
                      ) : (
                        <Empty description={t('restArea.response.noData')} />
                      ),
                    },
                    {
                      key: 'request',
                      label: t('restArea.multi.request'),
                      children: request.body?.content ? (
                        <CodeViewer value={request.body.content} language="json" height={260} fixedHeight />
                      ) : (
                        <Empty description={t('restArea.response.noData')} />
                      ),
                    },
                    {
                      key: 'headers',
                      label: t('restArea.response.headers'),
                      children: (
                        <>
                          <Typography.Title level={5}>{t('restArea.multi.requestHeaders')}</Typography.Title>
                          <PairTable rows={request.headers ?? []} />
                          <Typography.Title level={5}>{t('restArea.multi.result')}</Typography.Title>
                          <PairTable
                            rows={Object.entries(answer.headers ?? {}).map(([key, value]) => ({ key, value }))}
                          />
                        </>
                      ),
                    },
                  ]}
                />
              </div>
            )}
          </Splitter.Panel>
        </Splitter>
      )}
    </div>
  );
}
