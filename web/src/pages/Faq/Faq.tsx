// The FAQ page: a searchable list of questions with step-by-step answers, in two columns.
import {
  DeleteOutlined,
  EditOutlined,
  MoreOutlined,
  PlusOutlined,
  SendOutlined,
  StarOutlined,
  UserOutlined,
} from '@ant-design/icons';
import { Collapse, Flex, Input, Switch, Typography } from 'antd';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { PageHeading } from '../../components/common/PageHeading';
import { FAQ_ENTRIES, type Step } from './faqEntries';
import { filterFaq, localized, markParts, openedAfterSearch, splitColumns, type Shown } from './faqLogic';

const ICONS: Record<string, ReactNode> = {
  plus: <PlusOutlined />,
  menu: <MoreOutlined />,
  send: <SendOutlined />,
  star: <StarOutlined />,
  user: <UserOutlined />,
  edit: <EditOutlined />,
  delete: <DeleteOutlined />,
};

function Marked({ text, search }: { text: string; search: string }) {
  return (
    <>
      {markParts(text, search).map((p, i) =>
        p.marked ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>,
      )}
    </>
  );
}

// A step's text with its icons drawn and the search marked in the pieces between them.
function StepText({ text, search }: { text: string; search: string }) {
  const pieces = text.split(/(\{\w+\})/);
  return (
    <>
      {pieces.map((piece, i) => {
        const icon = /^\{(\w+)\}$/.exec(piece);
        if (icon && ICONS[icon[1]])
          return (
            <span key={i} className="vorn-faq-icon">
              {ICONS[icon[1]]}
            </span>
          );
        return <Marked key={i} text={piece} search={search} />;
      })}
    </>
  );
}

function Steps({ steps, prefix, search }: { steps: Step[]; prefix: string; search: string }) {
  return (
    <div className="vorn-faq-steps">
      {steps.map((s, i) => {
        const number = `${prefix}${i + 1}.`;
        const [text, sub] = typeof s === 'string' ? [s, []] : s;
        return (
          <div key={number}>
            <div>
              <strong>{number}</strong> <StepText text={text} search={search} />
            </div>
            {sub.length > 0 && <Steps steps={sub} prefix={number} search={search} />}
          </div>
        );
      })}
    </div>
  );
}

function Illustration() {
  return (
    <svg className="vorn-faq-illustration" viewBox="0 0 200 120" role="img" aria-label="FAQ">
      <rect x="20" y="20" width="110" height="70" rx="12" className="vorn-faq-bubble" />
      <text x="75" y="66" textAnchor="middle" fontSize="36" fill="#fff">
        ?
      </text>
      <rect x="100" y="45" width="80" height="50" rx="10" className="vorn-faq-bubble two" />
      <text x="140" y="80" textAnchor="middle" fontSize="28" fill="#fff">
        !
      </text>
    </svg>
  );
}

export default function Faq() {
  const { t, i18n } = useTranslation();
  const lang = i18n.language.startsWith('ru') ? 'ru' : 'en';
  const entries = useMemo(() => localized(FAQ_ENTRIES, lang), [lang]);
  const steps = useMemo(() => new Map(FAQ_ENTRIES.map((e) => [e.id, e[lang].steps])), [lang]);
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  const [questionsOnly, setQuestionsOnly] = useState(false);
  const [open, setOpen] = useState<string[]>([]);

  // The typed text applies 500 ms after typing stops.
  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed.toLowerCase()), 500);
    return () => clearTimeout(timer);
  }, [typed]);
  const shown = useMemo(() => filterFaq(entries, search, questionsOnly), [entries, search, questionsOnly]);
  useEffect(() => {
    const opened = openedAfterSearch(shown, search, questionsOnly);
    if (opened) setOpen(opened.map(String));
    // only a new search opens or closes entries
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search]);
  useEffect(() => {
    if (questionsOnly) setOpen([]);
  }, [questionsOnly]);

  const [right, left] = splitColumns(shown);
  const list = (items: Shown[]) =>
    items.length === 0 ? null : (
      <Collapse
        activeKey={open}
        onChange={(keys) => setOpen(Array.isArray(keys) ? keys : [keys])}
        items={items.map((e) => ({
          key: String(e.id),
          label: <Marked text={e.question} search={search} />,
          children: <Steps steps={steps.get(e.id) ?? []} prefix="" search={questionsOnly ? '' : search} />,
        }))}
      />
    );
  return (
    <>
      <PageHeading title="FAQ" />
      <div className="vorn-faq">
        <div className="vorn-faq-column">
          <Illustration />
          {list(left)}
        </div>
        <div className="vorn-faq-column">
          <Typography.Title level={2}>FAQ</Typography.Title>
          <Flex gap={8} align="center" style={{ marginBottom: 12 }}>
            <span>{t('faqPage.both')}</span>
            <Switch checked={questionsOnly} onChange={setQuestionsOnly} aria-label={t('faqPage.questionsOnly')} />
            <span>{t('faqPage.questionsOnly')}</span>
          </Flex>
          <Input.Search
            allowClear
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            placeholder={questionsOnly ? t('faqPage.searchQuestions') : t('faqPage.searchBoth')}
            style={{ marginBottom: 12 }}
          />
          {list(right)}
        </div>
      </div>
    </>
  );
}
