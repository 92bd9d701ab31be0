// The request view: the header bar (name, method, URL, send, save, cancel), the tabs of the
// request form, and the answer below.
import {
  CloseCircleOutlined,
  DeleteOutlined,
  FileOutlined,
  SaveOutlined,
  CloudServerOutlined,
} from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import {
  Button,
  Checkbox,
  Empty,
  Flex,
  Form,
  Input,
  InputNumber,
  Select,
  Spin,
  Splitter,
  Switch,
  Table,
  Tabs,
  Tooltip,
  Typography,
  AutoComplete,
  Dropdown,
} from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { CodeEditor } from '../../components/common/CodeEditor/CodeEditor';
import { toast } from '../../lib/toast';
import { trimDeep } from '../../lib/utils/format';
import { paths } from '../../routes/paths';
import { restApi, type Answer, type HttpRequest } from './restApi';
import type { Selected } from './RestTree';
import { MultiResults, MultiSendDrawer } from './MultiResults';
import { PairTable, ResponsePanel } from './ResponsePanel';
import {
  bodyKind,
  delayMillis,
  contentTypeByName,
  defaultHeaders,
  METHOD_COLORS,
  rowsFromUrl,
  storedResponseName,
  urlFromRows,
  type KeyValueRow,
  type RawFormat,
  type RequestBody,
} from './restLogic';

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'TRACE'];
const TABS = ['', 'authorization', 'headers', 'script', 'body', 'settings'] as const;
const TAB_KEYS = ['params', 'authorization', 'headers', 'script', 'body', 'settings'] as const;
const HEADER_NAMES = [
  'Accept',
  'Accept-Charset',
  'Accept-Encoding',
  'Accept-Language',
  'Access-Control-Request-Headers',
  'Access-Control-Request-Method',
  'Authorization',
  'Cache-Control',
  'Content-MD5',
  'Content-Length',
  'Content-Transfer-Encoding',
  'Content-Type',
  'Cookie',
  'Date',
  'Expect',
  'From',
  'Host',
  'If-Match',
  'If-Modified-Since',
  'If-None-Match',
  'If-Range',
  'If-Unmodified-Since',
  'Keep-Alive',
  'Max-Forwards',
  'Origin',
  'Pragma',
  'Proxy-Authorization',
  'Range',
  'Referer',
  'TE',
  'Trailer',
  'Transfer-Encoding',
  'Upgrade',
  'User-Agent',
  'Via',
  'Warning',
  'X-Requested-With',
  'X-Do-Not-Track',
  'DNT',
  'x-api-key',
];
const PROTOCOLS: [string, string][] = [
  ['TLS10', 'TLS v1'],
  ['TLS11', 'TLS v1.1'],
  ['TLS12', 'TLS v1.2'],
  ['TLS13', 'TLS v1.3'],
  ['SSL30', 'SSL v3'],
  ['SSL20Hello', 'SSL v2 Hello'],
  ['DTLS12', 'DTLS v1.2'],
  ['DTLS10', 'DTLS v1.0'],
];
const RAW_FORMATS: RawFormat[] = ['TEXT', 'JavaScript', 'JSON', 'XML', 'HTML'];
const RAW_FORMAT_KEY = 'vorn_rest_raw_body_format';
const newRow = (): KeyValueRow => ({ key: '', value: '', description: '', enabled: false });

function KeyValueTable({
  rows,
  onChange,
  keyOptions,
  testId,
}: {
  rows: KeyValueRow[];
  onChange: (rows: KeyValueRow[]) => void;
  keyOptions?: string[];
  testId: string;
}) {
  const { t } = useTranslation();
  const set = (i: number, patch: Partial<KeyValueRow>) =>
    onChange(rows.map((r, n) => (n === i ? { ...r, ...patch } : r)));
  return (
    <div data-testid={testId}>
      <Table
        size="small"
        pagination={false}
        rowKey={(_, i) => String(i)}
        dataSource={rows}
        columns={[
          {
            width: 40,
            render: (_, r, i) => (
              <Checkbox
                aria-label={`enabled-${i}`}
                checked={r.enabled}
                onChange={(e) => set(i, { enabled: e.target.checked })}
              />
            ),
          },
          {
            title: t('restArea.editor.key'),
            render: (_, r, i) =>
              keyOptions ? (
                <AutoComplete
                  style={{ width: '100%' }}
                  aria-label={`key-${i}`}
                  value={r.key}
                  options={keyOptions.map((value) => ({ value }))}
                  filterOption={(input, o) =>
                    String(o?.value ?? '')
                      .toLowerCase()
                      .includes(input.toLowerCase())
                  }
                  onChange={(key) => set(i, { key })}
                />
              ) : (
                <Input aria-label={`key-${i}`} value={r.key} onChange={(e) => set(i, { key: e.target.value })} />
              ),
          },
          {
            title: t('restArea.editor.value'),
            render: (_, r, i) => (
              <Input aria-label={`value-${i}`} value={r.value} onChange={(e) => set(i, { value: e.target.value })} />
            ),
          },
          {
            title: t('restArea.editor.description'),
            render: (_, r, i) => (
              <Input
                aria-label={`description-${i}`}
                value={r.description}
                onChange={(e) => set(i, { description: e.target.value })}
              />
            ),
          },
          {
            width: 48,
            render: (_, _r, i) => (
              <Button
                type="text"
                aria-label={`remove-${i}`}
                icon={<DeleteOutlined />}
                onClick={() => onChange(rows.filter((_x, n) => n !== i))}
              />
            ),
          },
        ]}
      />
      <Button style={{ marginTop: 8 }} onClick={() => onChange([...rows, newRow()])}>
        {t('restArea.editor.add')}
      </Button>
    </div>
  );
}

async function readFile(file: File) {
  const buffer = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  for (let i = 0; i < buffer.length; i += 32768) binary += String.fromCharCode(...buffer.subarray(i, i + 32768));
  return { fileName: file.name, contentType: file.type || contentTypeByName(file.name), bytes: btoa(binary) };
}

function authErrors(auth: HttpRequest['authorization'], t: (k: string) => string): Record<string, string> {
  const e: Record<string, string> = {};
  const need = (field: string, key: string) => {
    if (!(auth?.[field] ?? '').trim()) e[field] = t(`restArea.editor.${key}`);
  };
  if (auth?.type === 'BASIC') {
    need('username', 'usernameRequired');
    need('password', 'passwordRequired');
  }
  if (auth?.type === 'BEARER') need('token', 'tokenRequired');
  if (auth?.type === 'AWS_SIGNATURE') {
    need('accessKey', 'accessKeyRequired');
    need('secretKey', 'secretKeyRequired');
    need('region', 'regionRequired');
    need('serviceName', 'serviceNameRequired');
  }
  return e;
}

function completed(r: HttpRequest): HttpRequest {
  return {
    ...r,
    type: 'REQUEST',
    httpParams: r.httpParams ?? [],
    headers: r.headers ?? [],
    authorization: r.authorization ?? { type: 'NO_AUTH' },
    body: r.body ?? { type: 'NONE' },
    scripts: {
      pre: { enabled: false, scriptContent: '', ...r.scripts?.pre },
      post: { enabled: false, scriptContent: '', ...r.scripts?.post },
    },
  };
}

// The record to save or send: without the read-only members, every text trimmed.
export function outgoing(form: HttpRequest): HttpRequest {
  const { internal: _i, path: _p, updated: _u, ...rest } = form;
  return trimDeep({ ...rest, type: 'REQUEST' as const });
}

export function RequestView({ selected, onSaved }: { selected: Selected; onSaved: () => Promise<unknown> }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const location = useLocation();
  const navigate = useNavigate();
  const stored = selected.kind === 'RESPONSE';
  const loaded = useQuery({
    queryKey: ['rest', stored ? 'response' : 'request', selected.id],
    queryFn: async () => {
      if (!stored) return { request: completed(await restApi.getRequest(selected.id)), answer: undefined };
      const r = await restApi.getResponse(selected.id);
      return { request: completed({ ...(r.request ?? {}), type: 'REQUEST' }), answer: r.response };
    },
    staleTime: Infinity,
  });
  const [form, setForm] = useState<HttpRequest | null>(null);
  const [saved, setSaved] = useState<HttpRequest | null>(null);
  const [answer, setAnswer] = useState<Answer | undefined>();
  const [busy, setBusy] = useState(false);
  const [editingName, setEditingName] = useState(false);
  const [nameText, setNameText] = useState('');
  const [showDefaults, setShowDefaults] = useState(false);
  const [multiOpen, setMultiOpen] = useState(false);
  const [multi, setMulti] = useState<{ request: HttpRequest; answers?: Answer[]; delay: number } | null>(null);
  const [bodyCache, setBodyCache] = useState<Record<string, RequestBody>>({});
  const [rawFormat, setRawFormat] = useState<RawFormat>(
    () => (window.localStorage.getItem(RAW_FORMAT_KEY) as RawFormat | null) ?? 'JSON',
  );
  useEffect(() => {
    if (!loaded.data) return;
    setForm(loaded.data.request);
    setSaved(loaded.data.request);
    setAnswer(loaded.data.answer);
    setBodyCache({});
  }, [loaded.data]);
  const tabFromPath = location.pathname.replace(/^\/ui\/rest\/?/, '').split('/')[0];
  const tabIndex = Math.max(0, TABS.indexOf(tabFromPath as (typeof TABS)[number]));
  const tab = TAB_KEYS[tabIndex];
  const errors = useMemo(() => authErrors(form?.authorization, t), [form?.authorization, t]);
  if (!form || !saved) return <Spin className="vorn-rest-loading" />;

  const changed = JSON.stringify(form) !== JSON.stringify(saved);
  const valid = Object.keys(errors).length === 0;
  const patch = (p: Partial<HttpRequest>) => setForm({ ...form, ...p });
  const setUrl = (url: string) => patch({ url, httpParams: rowsFromUrl(url, form.httpParams ?? []) });
  const setParams = (httpParams: KeyValueRow[]) => patch({ httpParams, url: urlFromRows(form.url ?? '', httpParams) });
  const auth = form.authorization ?? { type: 'NO_AUTH' };
  const setAuth = (p: Record<string, string | undefined>) => patch({ authorization: { ...auth, ...p } });
  const body = form.body ?? { type: 'NONE' };
  const kind = bodyKind(body);

  const save = async () => {
    setBusy(true);
    try {
      const record = outgoing(form);
      const result = await restApi.updateRequest(record);
      toast.success(t('restArea.done.requestSaved'));
      const next = completed({ ...form, ...record, ...(result && typeof result === 'object' ? {} : {}) });
      setForm(next);
      setSaved(next);
      await onSaved();
    } finally {
      setBusy(false);
    }
  };
  const send = async () => {
    setBusy(true);
    try {
      const result = await restApi.sendRequest(outgoing(form));
      toast.success(t('restArea.done.requestSent'));
      setAnswer({ ...result, url: form.url });
    } finally {
      setBusy(false);
    }
  };
  const sendMultiple = async (iterations: number, delay: string) => {
    setMultiOpen(false);
    const { headers, ...rest } = outgoing(form);
    const record = { ...rest, headers: (headers ?? []).filter((h) => h.enabled) };
    setMulti({ request: record, delay: delayMillis(delay) });
    try {
      const answers = await restApi.sendMultiple(iterations, delay, record);
      toast.success(t('restArea.done.requestSent'));
      setMulti({ request: record, answers, delay: delayMillis(delay) });
    } catch (e) {
      setMulti(null);
      throw e;
    }
  };
  const saveName = async () => {
    setEditingName(false);
    const name = nameText.trim();
    if (!name || name === saved.name) return;
    await restApi.updateRequest({ type: 'REQUEST', url: saved.url?.trim(), id: saved.id, name, method: saved.method });
    toast.success(t('restArea.done.requestUpdated'));
    setForm({ ...form, name });
    setSaved({ ...saved, name });
    await onSaved();
  };
  const storeAnswer = async (shown = answer) => {
    if (!shown || !saved.id) return;
    const count = (await restApi.responses(saved.id)).length;
    const name = storedResponseName(saved.name, count, t('restArea.response.defaultName'));
    await restApi.saveResponse(saved.id, {
      request: {
        id: saved.id,
        name: saved.name,
        url: saved.url,
        method: saved.method,
        httpParams: saved.httpParams,
        headers: saved.headers,
        body: form.body,
        params: form.params ?? [],
      },
      response: shown,
      type: 'RESPONSE',
      name,
    });
    toast.success(t('restArea.done.responseSaved'));
    await client.invalidateQueries({ queryKey: ['rest'] });
  };
  const switchBody = (next: string) => {
    const cache = { ...bodyCache, [kind]: body };
    setBodyCache(cache);
    let nb: RequestBody = cache[next] ?? { type: next as RequestBody['type'] };
    if (!cache[next]) {
      if (next === 'RAW') nb = { type: 'RAW', content: body.content ?? '' };
      if (next === 'FORM_DATA') nb = { type: 'FORM_DATA', data: [] };
      if (next === 'FORM_URLENCODED') nb = { type: 'FORM_URLENCODED', params: [] };
    }
    patch({ body: nb });
  };
  const chooseRawFormat = (f: RawFormat) => {
    setRawFormat(f);
    try {
      window.localStorage.setItem(RAW_FORMAT_KEY, f);
    } catch (e) {
      console.error('Failed to save editor format to localStorage:', e);
    }
  };

  const authField = (
    field: string,
    label: string,
    opts: { secret?: boolean; placeholder?: string; optional?: boolean } = {},
  ) => (
    <Form.Item
      key={field}
      label={label}
      required={!opts.optional}
      validateStatus={errors[field] ? 'error' : ''}
      help={errors[field]}
    >
      {opts.secret ? (
        <Input.Password
          aria-label={label}
          placeholder={opts.placeholder}
          value={auth[field] ?? ''}
          onChange={(e) => setAuth({ [field]: e.target.value })}
        />
      ) : (
        <Input
          aria-label={label}
          placeholder={opts.placeholder}
          value={auth[field] ?? ''}
          onChange={(e) => setAuth({ [field]: e.target.value })}
        />
      )}
    </Form.Item>
  );
  const settings = (form.settings ?? {}) as {
    ssl?: {
      sSLEnabled?: boolean;
      useServerCipherSuite?: boolean;
      protocolsDisabled?: string[];
      cipherSuites?: string[];
    };
    redirect?: { allowAutomaticallyRedirects?: boolean; maxNumbersOfRedirect?: number };
    urlEncodingEnabled?: boolean;
    requestTimeout?: number;
    enableStrictHttpParser?: boolean;
  };
  const setSettings = (p: Partial<typeof settings>) => patch({ settings: { ...settings, ...p } });
  const ssl = settings.ssl ?? {};
  const redirect = settings.redirect ?? {};

  const tabItems = [
    {
      key: 'params',
      label: t('restArea.editor.tabs.params'),
      children: <KeyValueTable testId="rest-params" rows={form.httpParams ?? []} onChange={setParams} />,
    },
    {
      key: 'authorization',
      label: t('restArea.editor.tabs.authorization'),
      children: (
        <Flex gap={24} align="start">
          <Form layout="vertical" style={{ width: 240 }}>
            <Form.Item label={t('restArea.editor.authType')}>
              <Select
                aria-label={t('restArea.editor.authType')}
                placeholder={t('restArea.editor.methodPlaceholder')}
                value={auth.type}
                onChange={(type) => patch({ authorization: { type } })}
                options={['NO_AUTH', 'BASIC', 'BEARER', 'AWS_SIGNATURE'].map((v) => ({ value: v, label: v }))}
              />
            </Form.Item>
          </Form>
          <Form layout="vertical" style={{ flex: 1, maxWidth: 480 }}>
            {auth.type === 'NO_AUTH' || !auth.type ? (
              <Typography.Text type="secondary">{t('restArea.editor.noAuth')}</Typography.Text>
            ) : auth.type === 'BASIC' ? (
              [
                authField('username', t('restArea.editor.username')),
                authField('password', t('restArea.editor.password'), { secret: true }),
              ]
            ) : auth.type === 'BEARER' ? (
              authField('token', t('restArea.editor.token'))
            ) : (
              [
                authField('accessKey', t('restArea.editor.accessKey')),
                authField('secretKey', t('restArea.editor.secretKey'), { secret: true }),
                authField('region', t('restArea.editor.region'), { placeholder: 'us-east-1' }),
                authField('serviceName', t('restArea.editor.serviceName'), { placeholder: 's3' }),
                authField('sessionToken', t('restArea.editor.sessionToken'), { optional: true }),
              ]
            )}
          </Form>
        </Flex>
      ),
    },
    {
      key: 'headers',
      label: t('restArea.editor.tabs.headers'),
      children: (
        <>
          <Typography.Link onClick={() => setShowDefaults(!showDefaults)}>
            {showDefaults ? t('restArea.editor.hideDefaultHeaders') : t('restArea.editor.showDefaultHeaders')}
          </Typography.Link>
          {showDefaults && (
            <div style={{ margin: '8px 0' }}>
              <PairTable
                testId="rest-default-headers"
                rows={defaultHeaders(auth, body, rawFormat, t('restArea.editor.hostComputed')).map(([key, value]) => ({
                  key,
                  value,
                }))}
              />
            </div>
          )}
          <KeyValueTable
            testId="rest-headers"
            rows={form.headers ?? []}
            keyOptions={HEADER_NAMES}
            onChange={(headers) => patch({ headers })}
          />
        </>
      ),
    },
    {
      key: 'script',
      label: t('restArea.editor.tabs.script'),
      children: (
        <Tabs
          size="small"
          items={(['pre', 'post'] as const).map((which) => ({
            key: which,
            label: t(which === 'pre' ? 'restArea.editor.preScript' : 'restArea.editor.postScript'),
            children: (
              <>
                <Checkbox
                  checked={!!form.scripts?.[which]?.enabled}
                  onChange={(e) =>
                    patch({
                      scripts: { ...form.scripts, [which]: { ...form.scripts?.[which], enabled: e.target.checked } },
                    })
                  }
                >
                  {t('restArea.editor.runScript')}
                </Checkbox>
                <CodeEditor
                  language="javascript"
                  initialValue={saved.scripts?.[which]?.scriptContent ?? ''}
                  onChange={(scriptContent) =>
                    setForm(
                      (f) =>
                        f && { ...f, scripts: { ...f.scripts, [which]: { ...f.scripts?.[which], scriptContent } } },
                    )
                  }
                  height={200}
                />
              </>
            ),
          }))}
        />
      ),
    },
    {
      key: 'body',
      label: t('restArea.editor.tabs.body'),
      children: (
        <Tabs
          size="small"
          activeKey={kind}
          onChange={switchBody}
          tabBarExtraContent={
            kind === 'RAW' ? (
              <Select
                size="small"
                style={{ width: 130 }}
                aria-label={t('restArea.editor.format')}
                placeholder={t('restArea.editor.format')}
                value={rawFormat}
                onChange={chooseRawFormat}
                options={RAW_FORMATS.map((f) => ({ value: f, label: f }))}
              />
            ) : undefined
          }
          items={[
            {
              key: 'NONE',
              label: 'none',
              children: <Typography.Text type="secondary">{t('restArea.editor.noBody')}</Typography.Text>,
            },
            {
              key: 'FORM_DATA',
              label: 'form-data',
              children: (
                <KeyValueTable
                  testId="rest-form-data"
                  rows={(body.data ?? []) as KeyValueRow[]}
                  onChange={(data) => patch({ body: { ...body, data: data.map((r) => ({ type: 'TEXT', ...r })) } })}
                />
              ),
            },
            {
              key: 'RAW',
              label: 'raw',
              children: (
                <div data-testid="rest-raw-body">
                  <CodeEditor
                    key={`raw-${bodyCache.RAW ? 'c' : 'n'}-${saved.id}`}
                    language={
                      rawFormat === 'JavaScript'
                        ? 'javascript'
                        : rawFormat === 'TEXT'
                          ? 'plaintext'
                          : (rawFormat.toLowerCase() as 'json' | 'xml' | 'html')
                    }
                    initialValue={body.content ?? ''}
                    readOnly={busy}
                    beautify
                    onChange={(content) => setForm((f) => f && { ...f, body: { ...f.body, type: 'RAW', content } })}
                    height={220}
                  />
                </div>
              ),
            },
            {
              key: 'FORM_URLENCODED',
              label: 'x-www-form-urlencoded',
              children: (
                <KeyValueTable
                  testId="rest-urlencoded"
                  rows={body.params ?? []}
                  onChange={(params) => patch({ body: { ...body, params } })}
                />
              ),
            },
            {
              key: 'FILE',
              label: 'binary',
              children: body.file?.fileName ? (
                <Flex gap={12} align="center">
                  <FileOutlined />
                  <span>{body.file.fileName}</span>
                  <Typography.Text type="secondary">{`${t('restArea.editor.contentType')}: ${body.file.contentType ?? ''}`}</Typography.Text>
                  <Button onClick={() => patch({ body: { type: 'FILE' } })}>{t('restArea.editor.removeFile')}</Button>
                </Flex>
              ) : (
                <Flex vertical gap={8} align="center" className="vorn-rest-binary">
                  <FileOutlined style={{ fontSize: 28 }} />
                  <span>{t('restArea.editor.chooseFileToUpload')}</span>
                  <label className="ant-btn ant-btn-default vorn-rest-file-button">
                    {t('restArea.editor.chooseFile')}
                    <input
                      type="file"
                      hidden
                      onChange={async (e) => {
                        const file = e.target.files?.[0];
                        if (file) patch({ body: { type: 'FILE', file: await readFile(file) } });
                      }}
                    />
                  </label>
                </Flex>
              ),
            },
          ]}
        />
      ),
    },
    {
      key: 'settings',
      label: t('restArea.editor.tabs.settings'),
      children: (
        <Form layout="horizontal" labelCol={{ span: 8 }} style={{ maxWidth: 720 }}>
          <Form.Item label={t('restArea.editor.sslEnabled')}>
            <Switch checked={!!ssl.sSLEnabled} onChange={(v) => setSettings({ ssl: { ...ssl, sSLEnabled: v } })} />
          </Form.Item>
          <Form.Item label={t('restArea.editor.serverCipherSuite')}>
            <Switch
              checked={!!ssl.useServerCipherSuite}
              onChange={(v) => setSettings({ ssl: { ...ssl, useServerCipherSuite: v } })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.protocolsDisabled')}>
            <Select
              mode="multiple"
              allowClear
              value={ssl.protocolsDisabled ?? []}
              onChange={(v) => setSettings({ ssl: { ...ssl, protocolsDisabled: v } })}
              options={PROTOCOLS.map(([value, label]) => ({ value, label }))}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.allowRedirects')}>
            <Switch
              checked={!!redirect.allowAutomaticallyRedirects}
              onChange={(v) => setSettings({ redirect: { ...redirect, allowAutomaticallyRedirects: v } })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.maxRedirects')}>
            <InputNumber
              value={redirect.maxNumbersOfRedirect}
              onChange={(v) => setSettings({ redirect: { ...redirect, maxNumbersOfRedirect: v ?? undefined } })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.urlEncoding')}>
            <Switch checked={!!settings.urlEncodingEnabled} onChange={(v) => setSettings({ urlEncodingEnabled: v })} />
          </Form.Item>
          <Form.Item label={t('restArea.editor.timeout')}>
            <InputNumber
              value={settings.requestTimeout}
              onChange={(v) => setSettings({ requestTimeout: v ?? undefined })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.strictParser')}>
            <Switch
              checked={!!settings.enableStrictHttpParser}
              onChange={(v) => setSettings({ enableStrictHttpParser: v })}
            />
          </Form.Item>
        </Form>
      ),
    },
  ].filter((item) => !stored || ['params', 'headers', 'body'].includes(item.key));

  if (multi)
    return (
      <MultiResults
        request={multi.request}
        answers={multi.answers}
        delay={multi.delay}
        onBack={() => setMulti(null)}
        onSave={(a) => void storeAnswer(a)}
      />
    );
  return (
    <>
      <MultiSendDrawer
        open={multiOpen}
        onClose={() => setMultiOpen(false)}
        onSend={(n, d) => void sendMultiple(n, d)}
      />
      <Splitter layout="vertical" className="vorn-rest-request">
        <Splitter.Panel min="30%">
          <div className="vorn-rest-editor" data-testid="rest-editor">
            <Flex gap={8} align="center" className="vorn-rest-header-bar">
              {editingName ? (
                <Input
                  autoFocus
                  aria-label={t('restArea.editor.namePlaceholder')}
                  placeholder={t('restArea.editor.namePlaceholder')}
                  style={{ width: Math.max(100, nameText.length * 9 + 24), maxWidth: '100%' }}
                  value={nameText}
                  onChange={(e) => setNameText(e.target.value)}
                  onPressEnter={() => void saveName()}
                  onBlur={() => void saveName()}
                  onKeyDown={(e) => e.key === 'Escape' && setEditingName(false)}
                />
              ) : (
                <Typography.Text
                  strong
                  className="vorn-rest-name"
                  data-testid="rest-request-name"
                  onClick={() => {
                    if (stored) return;
                    setNameText(form.name ?? '');
                    setEditingName(true);
                  }}
                >
                  {form.name}
                </Typography.Text>
              )}
              <Select
                aria-label="method"
                style={{ width: 120 }}
                placeholder={t('restArea.editor.methodPlaceholder')}
                value={form.method}
                onChange={(method) => patch({ method })}
                options={METHODS.map((m) => ({
                  value: m,
                  label: <span style={{ color: METHOD_COLORS[m], fontWeight: 600 }}>{m}</span>,
                }))}
              />
              <div className="vorn-rest-url">
                <Input
                  aria-label={t('restArea.editor.urlPlaceholder')}
                  placeholder={t('restArea.editor.urlPlaceholder')}
                  style={{ width: '100%' }}
                  value={form.url ?? ''}
                  onChange={(e) => setUrl(e.target.value)}
                  prefix={
                    <Tooltip title={t('restArea.editor.serverMode')}>
                      <CloudServerOutlined />
                    </Tooltip>
                  }
                />
              </div>
              <Dropdown.Button
                style={{ width: 'auto', flex: 'none' }}
                type="primary"
                disabled={!(form.url ?? '').trim() || !valid || busy}
                loading={busy}
                onClick={() => void send()}
                menu={{
                  items: [
                    {
                      key: 'multi',
                      label: t('restArea.editor.sendMultiple'),
                      disabled: !(form.url ?? '').trim() || !valid,
                    },
                  ],
                  onClick: () => setMultiOpen(true),
                }}
              >
                {t('restArea.editor.send')}
              </Dropdown.Button>
              {!stored && (
                <>
                  <Tooltip title={t('restArea.editor.save')}>
                    <Button
                      aria-label={t('restArea.editor.save')}
                      icon={<SaveOutlined />}
                      disabled={!changed || !valid || busy}
                      onClick={() => void save()}
                    />
                  </Tooltip>
                  <Tooltip title={t('restArea.editor.cancel')}>
                    <Button
                      aria-label={t('restArea.editor.cancel')}
                      icon={<CloseCircleOutlined />}
                      disabled={!changed || busy}
                      onClick={() => {
                        setForm(saved);
                        setBodyCache({});
                      }}
                    />
                  </Tooltip>
                </>
              )}
            </Flex>
            <Tabs
              activeKey={tab}
              onChange={(key) => {
                const sub = TABS[TAB_KEYS.indexOf(key as (typeof TAB_KEYS)[number])];
                navigate(sub ? `${paths.rest()}/${sub}` : paths.rest());
              }}
              items={tabItems}
            />
          </div>
        </Splitter.Panel>
        <Splitter.Panel defaultSize="40%" min="20%" collapsible>
          {answer ? (
            <ResponsePanel
              answer={answer}
              onSave={selected.kind === 'REQUEST' ? () => void storeAnswer() : undefined}
            />
          ) : (
            <Empty className="vorn-rest-noanswer" description={t('restArea.response.noData')} />
          )}
        </Splitter.Panel>
      </Splitter>
    </>
  );
}
