// The request view: the header bar (name, method, URL, send, save, cancel), the tabs of the
// request form, and the answer below.
import {
  CloseCircleOutlined,
  DeleteOutlined,
  FileOutlined,
  SaveOutlined,
  CloudServerOutlined,
  DesktopOutlined,
  FontSizeOutlined,
  GlobalOutlined,
  NodeIndexOutlined,
  PaperClipOutlined,
  QuestionCircleOutlined,
  SlidersOutlined,
  SwapOutlined,
} from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import {
  Alert,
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
  Popover,
} from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { CodeEditor } from '../../components/common/CodeEditor/CodeEditor';
import { HintButton } from '../../components/common/HintButton';
import { ParamTooltipCard } from '../../components/common/ParamTooltip';
import { GlobalParamsDrawer } from '../../components/Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../../components/Params/UserParamsDrawer';
import {
  boundsForForm,
  boundsForStore,
  insertAt,
  nextParamKey,
  parseParams,
  placeholderOf,
  renamePlaceholders,
} from '../../components/Params/paramLogic';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { describeError, reportError } from '../../lib/api/errors';
import { useLayout, percents } from '../../lib/layouts';
import type { ParamEntry } from '../../lib/utils/placeholders';
import { paramsSlice, useAppDispatch, useAppSelector, type LocalParameter } from '../../redux/store';
import { MarkedInput } from './MarkedInput';
import { sendFromInterface } from './interfaceSend';
import { toast } from '../../lib/toast';
import { trimDeep } from '../../lib/utils/format';
import { paths } from '../../routes/paths';
import { restApi, type Answer, type HttpRequest } from './restApi';
import type { Selected } from './RestTree';
import { MultiResults, MultiSendDrawer } from './MultiResults';
// The editor's own look, also where it sits outside the REST page.
import './rest.css';
import { PairTable, ResponsePanel } from './ResponsePanel';
import { CIPHER_SUITES } from '../../lib/tlsSuites';
import {
  bodyKind,
  convertBody,
  answerSplit,
  delayMillis,
  REQUEST_SPLIT,
  delayForBackend,
  contentTypeByName,
  fieldText,
  PLACEHOLDER_FIELDS,
  placeholderTexts,
  requestPlaceholderKind,
  withFieldText,
  type PlaceholderField,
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
// The request's tabs; each but the first (the index) is also the route of its own name.
const TAB_KEYS = ['params', 'authorization', 'headers', 'script', 'body', 'settings'] as const;
const tabRoute = (key: string) => (key === TAB_KEYS[0] ? '' : key);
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
const SELECT_ALL = '__all__';
const PRE_EXAMPLE = `request.headers.push({ key: 'Authorization', value: 'Bearer my-token', enabled: true });
request.httpParams.push({ key: 'timestamp', value: String(Date.now()), enabled: true });`;
const POST_EXAMPLE = `console.log(response.status);
console.log(vorn.binaryToText(response.body));
console.log(response.duration);`;
const RAW_FORMATS: RawFormat[] = ['TEXT', 'JavaScript', 'JSON', 'XML', 'HTML'];
const RAW_FORMAT_KEY = 'vorn_rest_raw_body_format';
const newRow = (): KeyValueRow => ({ key: '', value: '', description: '', enabled: false });

type FileValue = { fileName?: string; contentType?: string; bytes?: string };
type TableRow = Omit<KeyValueRow, 'value'> & { type?: 'TEXT' | 'FILE'; value?: string | FileValue };

function KeyValueTable<R extends TableRow>({
  rows,
  onChange,
  keyOptions,
  testId,
  fileRows,
}: {
  rows: R[];
  onChange: (rows: R[]) => void;
  keyOptions?: string[];
  testId: string;
  // Rows whose value is a text or a file (form-data).
  fileRows?: boolean;
}) {
  const { t } = useTranslation();
  const set = (i: number, patch: Partial<TableRow>) =>
    onChange(rows.map((r, n) => (n === i ? ({ ...r, ...patch } as R) : r)));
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
            render: (_, r, i) =>
              fileRows ? (
                <FormDataValue row={r} index={i} onChange={(p) => set(i, p)} />
              ) : (
                <Input
                  aria-label={`value-${i}`}
                  value={typeof r.value === 'string' ? r.value : ''}
                  onChange={(e) => set(i, { value: e.target.value })}
                />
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
      <Button
        style={{ marginTop: 8 }}
        onClick={() => onChange([...rows, (fileRows ? { ...newRow(), type: 'TEXT' } : newRow()) as R])}
      >
        {t('restArea.editor.add')}
      </Button>
    </div>
  );
}

// A form-data value: a text, or a file chosen with the picker; switching the kind empties it.
function FormDataValue({
  row,
  index,
  onChange,
}: {
  row: TableRow;
  index: number;
  onChange: (p: Partial<TableRow>) => void;
}) {
  const { t } = useTranslation();
  const isFile = row.type === 'FILE';
  const file = typeof row.value === 'object' ? row.value : undefined;
  return (
    <Flex gap={4} align="center">
      <Tooltip title={t('restArea.editor.textValue')}>
        <Button
          size="small"
          type={isFile ? 'text' : 'link'}
          aria-label={`text-value-${index}`}
          icon={<FontSizeOutlined />}
          onClick={() => isFile && onChange({ type: 'TEXT', value: '' })}
        />
      </Tooltip>
      <Tooltip title={t('restArea.editor.fileValue')}>
        <Button
          size="small"
          type={isFile ? 'link' : 'text'}
          aria-label={`file-value-${index}`}
          icon={<PaperClipOutlined />}
          onClick={() => !isFile && onChange({ type: 'FILE', value: undefined })}
        />
      </Tooltip>
      {isFile ? (
        <label className="ant-btn ant-btn-default ant-btn-sm vorn-rest-file-button" data-testid={`file-pick-${index}`}>
          {file?.fileName ?? t('restArea.editor.chooseFile')}
          <input
            type="file"
            hidden
            aria-label={`file-${index}`}
            onChange={async (e) => {
              const input = e.target;
              const chosen = input.files?.[0];
              if (!chosen) return;
              try {
                onChange({ value: await readFile(chosen) });
              } catch (error) {
                console.error('Failed to read file for form-data field', error);
                input.value = '';
              }
            }}
          />
        </label>
      ) : (
        <Input
          aria-label={`value-${index}`}
          value={typeof row.value === 'string' ? row.value : ''}
          onChange={(e) => onChange({ value: e.target.value })}
        />
      )}
    </Flex>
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

// The record to save or send: without the read-only members, the request variables as its
// parameters, the settings only when the server sends it, every text trimmed.
export function outgoing(form: HttpRequest, params: LocalParameter[], mode: SendMode = 'SERVER'): HttpRequest {
  const { internal: _i, path: _p, updated: _u, settings, ...rest } = form;
  return trimDeep({
    ...rest,
    ...(mode === 'SERVER' && settings ? { settings } : {}),
    params: boundsForStore(params),
    type: 'REQUEST' as const,
  });
}

// Who sends the request: the backend, or the interface's own HTTP client.
export type SendMode = 'SERVER' | 'INTERFACE';

// Where "insert a parameter" puts its placeholder: the field last focused and its cursor.
interface Cursor {
  field: PlaceholderField;
  position: number; // a text offset, or for the body editor...
  row?: number; // ...its row and column
  column?: number;
}

// A multi-select with its search and a "select all" entry.
function MultiSelect({
  value,
  options,
  onChange,
  disabled,
  label,
}: {
  value: string[];
  options: { value: string; label: string }[];
  onChange: (v: string[]) => void;
  disabled: boolean;
  label: string;
}) {
  const { t } = useTranslation();
  return (
    <Select
      mode="multiple"
      allowClear
      showSearch
      aria-label={label}
      disabled={disabled}
      optionFilterProp="label"
      value={value}
      onChange={(v: string[]) => onChange(v.includes(SELECT_ALL) ? options.map((o) => o.value) : v)}
      options={[{ value: SELECT_ALL, label: t('restArea.editor.selectAll') }, ...options]}
    />
  );
}

// What an owner that embeds the editor learns of its form: whether it changed and may be
// saved, and the record a save or send would take.
export interface EditorState {
  changed: boolean;
  valid: boolean;
  busy: boolean;
  record: HttpRequest;
  loaded: HttpRequest;
}

// The editor inside another screen (a scenario step's drawer): its tabs are its own state rather
// than the page address, its name is not renamed in place, and the owner saves the form its own
// way in place of the save and cancel icons.
// The editor shown outside the REST page (a side panel, a step's drawer): its tabs are its own
// state instead of the address and its name is not renamed in place.
export interface EmbedOptions {
  // The owner saves: the editor hands it the form's state and shows no save and cancel icons.
  onState?: (state: EditorState) => void;
  // false: the repeated send is not offered.
  repeatedSend?: boolean;
}

export function RequestView({
  selected,
  onSaved,
  sendMode = 'SERVER',
  onSendMode = () => {},
  embed,
}: {
  selected: Pick<Selected, 'kind' | 'id'>;
  onSaved: () => Promise<unknown>;
  sendMode?: SendMode;
  onSendMode?: (mode: SendMode) => void;
  embed?: EmbedOptions;
}) {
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
  const [sendFailure, setSendFailure] = useState<string | undefined>();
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
  const [rawRevision, setRawRevision] = useState(0);
  const [varsOpen, setVarsOpen] = useState(false);
  const [globalsOpen, setGlobalsOpen] = useState(false);
  const [split, setSplit] = useLayout<string[]>('Query content panel group', REQUEST_SPLIT);
  const editorBox = useRef<HTMLDivElement>(null);
  // An answer shown while the split is still the first one gives the panel the free height.
  useEffect(() => {
    const editor = editorBox.current;
    const box = editor?.closest('.vorn-rest-request');
    if (!answer || !editor || !box || split.join() !== REQUEST_SPLIT.join()) return;
    const style = getComputedStyle(editor);
    const form =
      [...editor.children].reduce((h, c) => h + (c as HTMLElement).offsetHeight, 0) +
      parseFloat(style.paddingTop) +
      parseFloat(style.paddingBottom);
    setSplit(answerSplit(box.clientHeight, form));
    // only an answer's arrival resizes
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [answer]);
  const dispatch = useAppDispatch();
  const vars = useAppSelector((s) => s.params.requestParams);
  const varIndex = useAppSelector((s) => s.params.requestIndex);
  const varsAtOpen = useRef<LocalParameter[]>([]);
  const cursor = useRef<Cursor>({ field: 'url', position: 0 });
  const globals = useEndpointQuery('getUserParameters', [], { meta: { silent: true } });
  const setVars = (params: LocalParameter[]) => dispatch(paramsSlice.actions.setParams({ group: 'request', params }));
  useEffect(() => {
    if (!loaded.data) return;
    setForm(loaded.data.request);
    setSaved(loaded.data.request);
    setAnswer(loaded.data.answer);
    setSendFailure(undefined);
    setBodyCache({});
    const params = boundsForForm((loaded.data.request.params ?? []) as LocalParameter[]);
    varsAtOpen.current = params;
    dispatch(paramsSlice.actions.setParams({ group: 'request', params }));
    dispatch(paramsSlice.actions.setIndex({ group: 'request', index: params.length }));
  }, [loaded.data, dispatch]);
  const tabFromPath = location.pathname.replace(/^\/ui\/rest\/?/, '').split('/')[0];
  const tabIndex = Math.max(0, TAB_KEYS.indexOf((tabFromPath || TAB_KEYS[0]) as (typeof TAB_KEYS)[number]));
  const [ownTab, setOwnTab] = useState<string>(TAB_KEYS[0]);
  const tab = embed ? ownTab : TAB_KEYS[tabIndex];
  const errors = useMemo(() => authErrors(form?.authorization, t), [form?.authorization, t]);
  const onState = embed?.onState;
  useEffect(() => {
    if (!onState || !form || !saved) return;
    onState({
      changed:
        JSON.stringify(form) !== JSON.stringify(saved) || JSON.stringify(vars) !== JSON.stringify(varsAtOpen.current),
      valid: Object.keys(errors).length === 0,
      busy,
      record: outgoing(form, vars, sendMode),
      loaded: saved,
    });
  }, [onState, form, saved, vars, errors, busy, sendMode]);
  if (!form || !saved) return <Spin className="vorn-rest-loading" />;

  const changed =
    JSON.stringify(form) !== JSON.stringify(saved) || JSON.stringify(vars) !== JSON.stringify(varsAtOpen.current);
  const valid = Object.keys(errors).length === 0;
  const patch = (p: Partial<HttpRequest>) => setForm({ ...form, ...p });
  const interfaceMode = sendMode === 'INTERFACE';
  // After an edit of a field that takes placeholders: new "{{name}}" get variables, variables no
  // field mentions go.
  const syncVars = (next: HttpRequest) => setVars(parseParams(placeholderTexts(next), vars));
  const setUrl = (url: string) => {
    const next = { ...form, url, httpParams: rowsFromUrl(url, form.httpParams ?? []) };
    setForm(next);
    syncVars(next);
  };
  const setParams = (httpParams: KeyValueRow[]) => patch({ httpParams, url: urlFromRows(form.url ?? '', httpParams) });
  const auth = form.authorization ?? { type: 'NO_AUTH' };
  const setAuth = (p: Record<string, string | undefined>) => {
    const next = { ...form, authorization: { ...auth, ...p } };
    setForm(next);
    syncVars(next);
  };
  // "Insert a parameter": a new variable's placeholder at the remembered cursor.
  const insertVar = () => {
    const key = nextParamKey(vars, varIndex + 1);
    const at = cursor.current;
    const text = fieldText(form, at.field);
    const inserted =
      at.field === 'body.content' && at.row !== undefined
        ? insertAt(text, at.row, at.column ?? 1, placeholderOf(key))
        : text.slice(0, at.position) + placeholderOf(key) + text.slice(at.position);
    let next = withFieldText(form, at.field, inserted);
    if (at.field === 'url') next = { ...next, httpParams: rowsFromUrl(inserted, form.httpParams ?? []) };
    if (at.field === 'body.content') setRawRevision((r) => r + 1);
    setForm(next);
    setVars([...vars, { key, value: { type: 'DEFAULT' } }]);
    dispatch(paramsSlice.actions.setIndex({ group: 'request', index: varIndex + 1 }));
  };
  // A renamed variable's placeholders follow it in the ten fields.
  const renameVars = (list: LocalParameter[], renames: [string, string][]) => {
    let next = form;
    for (const field of PLACEHOLDER_FIELDS) {
      const text = fieldText(next, field);
      const renamed = renamePlaceholders(text, renames);
      if (renamed !== text) next = withFieldText(next, field, renamed);
    }
    if (next !== form) {
      setRawRevision((r) => r + 1);
      setForm({ ...next, httpParams: rowsFromUrl(next.url ?? '', form.httpParams ?? []) });
    }
    setVars(list);
  };
  const tooltip = {
    localParams: vars as ParamEntry[],
    openParamsDrawer: () => setVarsOpen(true),
  };
  const card =
    (field: PlaceholderField) => (p: { name: string; start: number; end: number; text: string; colon: boolean }) => (
      <ParamTooltipCard
        name={p.name}
        kind={requestPlaceholderKind(field, fieldText(form, field), p)}
        settings={tooltip}
        globalParams={(globals.data ?? []) as ParamEntry[]}
      />
    );
  const marked = (field: PlaceholderField) => ({
    card: card(field),
    onFocus: () => (cursor.current = { field, position: fieldText(form, field).length }),
    onCursor: (position: number) => (cursor.current = { field, position }),
  });
  const body = form.body ?? { type: 'NONE' };
  const kind = bodyKind(body);

  const save = async () => {
    setBusy(true);
    try {
      const record = outgoing(form, vars, sendMode);
      await restApi.updateRequest(record);
      toast.success(t('restArea.done.requestSaved'));
      const next = completed({ ...form, ...record, settings: form.settings });
      varsAtOpen.current = vars;
      setForm(next);
      setSaved(next);
      await onSaved();
    } finally {
      setBusy(false);
    }
  };
  // A send clears the answer shown; a failed one shows its reason in the answer panel.
  const send = async () => {
    setBusy(true);
    setAnswer(undefined);
    setSendFailure(undefined);
    try {
      if (interfaceMode) {
        const result = await sendFromInterface(outgoing(form, vars, sendMode));
        toast.success(t('restArea.done.requestSent'));
        setAnswer(result);
        return;
      }
      const result = await restApi.sendRequest(outgoing(form, vars));
      toast.success(t('restArea.done.requestSent'));
      setAnswer({ ...result, url: form.url });
    } catch (error) {
      const described = await describeError(error);
      if (described !== 'forbidden') setSendFailure(described.text);
      void reportError(error);
    } finally {
      setBusy(false);
    }
  };
  const sendMultiple = async (iterations: number, delay: string) => {
    setMultiOpen(false);
    const { headers, ...rest } = outgoing(form, vars);
    const record = { ...rest, headers: (headers ?? []).filter((h) => h.enabled) };
    const ms = delayMillis(delay) ?? 0;
    setMulti({ request: record, delay: ms });
    try {
      const answers = await restApi.sendMultiple(iterations, delayForBackend(delay), record);
      toast.success(t('restArea.done.requestSent'));
      setMulti({ request: record, answers, delay: ms });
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
        params: boundsForStore(vars),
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

  // JSON to XML or XML to JSON; a failed conversion switches the format and keeps the text.
  const convertRaw = () => {
    const to: RawFormat = rawFormat === 'JSON' ? 'XML' : 'JSON';
    const converted = convertBody(body.content ?? '', rawFormat as 'JSON' | 'XML', to as 'JSON' | 'XML');
    if (converted.error) console.error('Failed to convert format:', rawFormat, to);
    else {
      patch({ body: { ...body, type: 'RAW', content: converted.text } });
      setRawRevision((r) => r + 1);
    }
    chooseRawFormat(to);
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
      <MarkedInput
        {...marked(`authorization.${field}` as PlaceholderField)}
        ariaLabel={label}
        secret={opts.secret}
        placeholder={opts.placeholder}
        status={errors[field] ? 'error' : ''}
        value={auth[field] ?? ''}
        onChange={(v) => setAuth({ [field]: v })}
      />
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
        <>
          <Alert type="warning" showIcon data-testid="rest-scripts-kept" message={t('restArea.editor.scriptsKept')} />
          <Tabs
            size="small"
            tabBarExtraContent={
              <Popover
                placement="bottomRight"
                title={t('restArea.editor.scriptHelp.title')}
                content={
                  <div className="vorn-rest-script-help" data-testid="rest-script-help">
                    <p>{t('restArea.editor.scriptHelp.pre')}</p>
                    <p>{t('restArea.editor.scriptHelp.post')}</p>
                    <p>{t('restArea.editor.scriptHelp.helpers')}</p>
                    <Typography.Text strong>{t('restArea.editor.scriptHelp.preExample')}</Typography.Text>
                    <pre>{PRE_EXAMPLE}</pre>
                    <Typography.Text strong>{t('restArea.editor.scriptHelp.postExample')}</Typography.Text>
                    <pre>{POST_EXAMPLE}</pre>
                    <Typography.Link href="https://developer.mozilla.org/docs/Web/JavaScript/Guide" target="_blank">
                      {t('restArea.editor.scriptHelp.guide')}
                    </Typography.Link>
                  </div>
                }
              >
                <QuestionCircleOutlined aria-label={t('restArea.editor.scriptHelp.title')} className="vorn-rest-help" />
              </Popover>
            }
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
        </>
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
              <Flex gap={4} align="center">
                {(rawFormat === 'JSON' || rawFormat === 'XML') && (
                  <HintButton
                    hint={t('restArea.editor.convert')}
                    size="small"
                    type="text"
                    icon={<SwapOutlined />}
                    disabled={busy}
                    onClick={convertRaw}
                  />
                )}
                <Select
                  size="small"
                  style={{ width: 130 }}
                  aria-label={t('restArea.editor.format')}
                  placeholder={t('restArea.editor.format')}
                  value={rawFormat}
                  onChange={chooseRawFormat}
                  options={RAW_FORMATS.map((f) => ({ value: f, label: f }))}
                />
              </Flex>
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
                  fileRows
                  rows={(body.data ?? []) as TableRow[]}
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
                    key={`raw-${bodyCache.RAW ? 'c' : 'n'}-${saved.id}-${rawRevision}`}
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
                    paramTooltip={tooltip}
                    onCursor={(row, column) => (cursor.current = { field: 'body.content', position: 0, row, column })}
                    onChange={(content) => {
                      const next = { ...form, body: { ...form.body, type: 'RAW' as const, content } };
                      setForm(next);
                      syncVars(next);
                    }}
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
            <Switch
              disabled={interfaceMode}
              checked={!!ssl.sSLEnabled}
              onChange={(v) => setSettings({ ssl: { ...ssl, sSLEnabled: v } })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.serverCipherSuite')}>
            <Switch
              disabled={interfaceMode}
              checked={!!ssl.useServerCipherSuite}
              onChange={(v) => setSettings({ ssl: { ...ssl, useServerCipherSuite: v } })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.protocolsDisabled')}>
            <MultiSelect
              label={t('restArea.editor.protocolsDisabled')}
              disabled={interfaceMode}
              value={ssl.protocolsDisabled ?? []}
              onChange={(v) => setSettings({ ssl: { ...ssl, protocolsDisabled: v } })}
              options={PROTOCOLS.map(([value, label]) => ({ value, label }))}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.cipherSuites')}>
            <MultiSelect
              label={t('restArea.editor.cipherSuites')}
              disabled={interfaceMode}
              value={ssl.cipherSuites ?? []}
              onChange={(v) => setSettings({ ssl: { ...ssl, cipherSuites: v } })}
              options={CIPHER_SUITES.map((value) => ({ value, label: value }))}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.allowRedirects')}>
            <Switch
              disabled={interfaceMode}
              checked={!!redirect.allowAutomaticallyRedirects}
              onChange={(v) => setSettings({ redirect: { ...redirect, allowAutomaticallyRedirects: v } })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.maxRedirects')}>
            <InputNumber
              disabled={interfaceMode}
              value={redirect.maxNumbersOfRedirect}
              onChange={(v) => setSettings({ redirect: { ...redirect, maxNumbersOfRedirect: v ?? undefined } })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.urlEncoding')}>
            <Switch
              disabled={interfaceMode}
              checked={!!settings.urlEncodingEnabled}
              onChange={(v) => setSettings({ urlEncodingEnabled: v })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.timeout')}>
            <InputNumber
              disabled={interfaceMode}
              value={settings.requestTimeout}
              onChange={(v) => setSettings({ requestTimeout: v ?? undefined })}
            />
          </Form.Item>
          <Form.Item label={t('restArea.editor.strictParser')}>
            <Switch
              disabled={interfaceMode}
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
      <UserParamsDrawer open={varsOpen} list={vars} onClose={() => setVarsOpen(false)} onSave={renameVars} />
      <GlobalParamsDrawer open={globalsOpen} onClose={() => setGlobalsOpen(false)} />
      <Splitter layout="vertical" className="vorn-rest-request" onResize={(sizes) => setSplit(percents(sizes))}>
        <Splitter.Panel min="30%" size={split[0]}>
          <div className="vorn-rest-editor" data-testid="rest-editor" ref={editorBox}>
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
                    if (stored || embed) return;
                    setNameText(form.name ?? '');
                    setEditingName(true);
                  }}
                >
                  {form.name}
                </Typography.Text>
              )}
              {!stored && (
                <>
                  <HintButton
                    hint={t('templateParams.drawer.local')}
                    icon={<SlidersOutlined />}
                    onClick={() => setVarsOpen(true)}
                  />
                  <HintButton
                    hint={t('templateParams.drawer.insert')}
                    icon={<NodeIndexOutlined />}
                    disabled={busy}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={insertVar}
                  />
                  <HintButton
                    hint={t('templateParams.drawer.global')}
                    icon={<GlobalOutlined />}
                    onClick={() => setGlobalsOpen(true)}
                  />
                </>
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
                <MarkedInput
                  {...marked('url')}
                  ariaLabel={t('restArea.editor.urlPlaceholder')}
                  placeholder={t('restArea.editor.urlPlaceholder')}
                  value={form.url ?? ''}
                  onChange={setUrl}
                  prefix={
                    <Tooltip title={t(interfaceMode ? 'restArea.editor.interfaceMode' : 'restArea.editor.serverMode')}>
                      <span
                        role="button"
                        tabIndex={0}
                        data-testid="rest-send-mode"
                        aria-label={t(interfaceMode ? 'restArea.editor.interfaceMode' : 'restArea.editor.serverMode')}
                        className="vorn-rest-mode"
                        onClick={() => onSendMode(interfaceMode ? 'SERVER' : 'INTERFACE')}
                        onKeyDown={(e) =>
                          (e.key === 'Enter' || e.key === ' ') && onSendMode(interfaceMode ? 'SERVER' : 'INTERFACE')
                        }
                      >
                        {interfaceMode ? <DesktopOutlined /> : <CloudServerOutlined />}
                      </span>
                    </Tooltip>
                  }
                />
              </div>
              {embed?.repeatedSend === false ? (
                <Button
                  type="primary"
                  disabled={!(form.url ?? '').trim() || !valid || busy}
                  loading={busy}
                  onClick={() => void send()}
                >
                  {t('restArea.editor.send')}
                </Button>
              ) : (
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
              )}
              {!stored && !embed?.onState && (
                <>
                  <HintButton
                    hint={t('restArea.editor.save')}
                    icon={<SaveOutlined />}
                    disabled={!changed || !valid || busy}
                    onClick={() => void save()}
                  />
                  <HintButton
                    hint={t('restArea.editor.cancel')}
                    icon={<CloseCircleOutlined />}
                    disabled={!changed || busy}
                    onClick={() => {
                      setForm(saved);
                      setBodyCache({});
                      setRawRevision((r) => r + 1);
                      setVars(varsAtOpen.current);
                    }}
                  />
                </>
              )}
            </Flex>
            <Tabs
              activeKey={tab}
              onChange={(key) => {
                if (embed) return setOwnTab(key);
                const sub = tabRoute(key);
                navigate(sub ? `${paths.rest()}/${sub}` : paths.rest());
              }}
              items={tabItems}
            />
          </div>
        </Splitter.Panel>
        <Splitter.Panel size={split[1]} min="20%" collapsible>
          {sendFailure !== undefined ? (
            <Alert
              className="vorn-rest-sendfailure"
              data-testid="rest-send-failure"
              type="error"
              showIcon
              message={t('restArea.response.sendFailed')}
              description={sendFailure}
            />
          ) : answer ? (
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
