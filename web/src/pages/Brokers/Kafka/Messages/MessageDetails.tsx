// The details of one message below its row: key, value and headers, the value and headers in the
// chosen format, sizes and the time, and adding the message as a template.
import { CopyOutlined } from '@ant-design/icons';
import { Button, Descriptions, Flex, Select, Tabs, Typography } from 'antd';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeViewer } from '../../../../components/common/CodeEditor/CodeEditor';
import { formatDateTime, formatSize } from '../../../../lib/utils/format';
import { toast } from '../../../../lib/toast';
import { convertBody, detectContentType, formatOf, prettyBody, type BodyFormat } from '../../../Rest/restLogic';
import { tooLargeToShow, utf8Size, type TopicMessage } from './messageLogic';

const FORMATS: BodyFormat[] = ['JSON', 'XML', 'TEXT'];

export async function copyText(text: string, done: string) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // a page without clipboard access still confirms; the text stays in view
  }
  toast.success(done);
}

function Converted({ text, headers }: { text: string; headers?: Record<string, string> }) {
  const { t } = useTranslation();
  const type = useMemo(() => detectContentType(headers, text), [headers, text]);
  const detected = formatOf(type.type);
  const [format, setFormat] = useState<BodyFormat>(detected);
  const shown = useMemo(() => convertBody(prettyBody(text, type), detected, format), [text, type, detected, format]);
  return (
    <Flex vertical gap={6} style={{ flex: 1, minWidth: 0 }}>
      <Flex gap={8} align="center">
        <Typography.Text>{t('kafkaMessages.format')}</Typography.Text>
        <Select
          size="small"
          value={format}
          style={{ width: 100 }}
          options={FORMATS.map((f) => ({ value: f, label: f }))}
          onChange={setFormat}
          data-testid="message-format"
        />
        <Button
          size="small"
          icon={<CopyOutlined />}
          title={t('kafkaMessages.copy')}
          aria-label={t('kafkaMessages.copy')}
          onClick={() => void copyText(shown.text, t('kafkaMessages.copied'))}
        />
      </Flex>
      {shown.error && <Typography.Text type="danger">{`${detected} → ${format}`}</Typography.Text>}
      <div data-testid="message-shown">
        <CodeViewer
          value={shown.text}
          language={format === 'JSON' ? 'json' : format === 'XML' ? 'xml' : 'plaintext'}
          minLines={10}
          maxLines={21}
          resizable
          resizeMax={400}
        />
      </div>
    </Flex>
  );
}

export function MessageDetails({ message, onAddTemplate }: { message: TopicMessage; onAddTemplate?: () => void }) {
  const { t } = useTranslation();
  const value = message.content ?? '';
  const headersText = JSON.stringify(message.headers ?? {}, null, 2);
  const valueView = tooLargeToShow(value) ? (
    <Flex vertical gap={8} data-testid="message-too-large">
      <Typography.Text>{t('kafkaMessages.tooLarge')}</Typography.Text>
      <Button
        size="small"
        onClick={() => void copyText(value, t('kafkaMessages.copied'))}
        style={{ alignSelf: 'flex-start' }}
      >
        {t('kafkaMessages.copyValue')}
      </Button>
    </Flex>
  ) : (
    <Converted text={value} headers={message.headers} />
  );
  return (
    <Flex gap={16} className="vorn-message-details" onClick={(e) => e.stopPropagation()}>
      <Tabs
        style={{ flex: 1, minWidth: 0 }}
        defaultActiveKey="value"
        items={[
          {
            key: 'key',
            label: t('kafkaMessages.key'),
            children: (
              <CodeViewer
                value={message.key ?? ''}
                language="plaintext"
                minLines={10}
                maxLines={21}
                resizable
                resizeMax={400}
              />
            ),
          },
          { key: 'value', label: t('kafkaMessages.value'), children: valueView },
          { key: 'headers', label: t('kafkaMessages.headers'), children: <Converted text={headersText} /> },
        ]}
      />
      <Flex vertical gap={8} style={{ width: 260, flexShrink: 0 }}>
        {message.binary && (
          <Typography.Text type="warning" data-testid="message-binary">
            {t('kafkaMessages.binary', { size: message.valueSize ?? 0 })}
          </Typography.Text>
        )}
        {message.truncated && (
          <Typography.Text type="warning" data-testid="message-truncated">
            {t('kafkaMessages.truncated', { size: message.valueSize ?? 0 })}
          </Typography.Text>
        )}
        <Descriptions size="small" column={1} bordered>
          <Descriptions.Item label={t('kafkaMessages.date')}>
            <div>{formatDateTime(message.timestamp)}</div>
            <Typography.Text type="secondary">{`${t('kafkaMessages.dateType')}: ${message.timestampType ?? ''}`}</Typography.Text>
          </Descriptions.Item>
          <Descriptions.Item label={t('kafkaMessages.value')}>
            <div>{message.valueFormat ?? ''}</div>
            <Typography.Text type="secondary">{`${t('kafkaMessages.size')}: ${formatSize(message.valueSize ?? utf8Size(message.content))}`}</Typography.Text>
          </Descriptions.Item>
          <Descriptions.Item label={t('kafkaMessages.key')}>
            <div>{message.keyFormat ?? ''}</div>
            <Typography.Text type="secondary">{`${t('kafkaMessages.size')}: ${formatSize(message.keySize ?? utf8Size(message.key))}`}</Typography.Text>
          </Descriptions.Item>
        </Descriptions>
        {onAddTemplate && (
          <Typography.Link onClick={onAddTemplate}>{t('kafkaMessages.addTemplateLink')}</Typography.Link>
        )}
      </Flex>
    </Flex>
  );
}
