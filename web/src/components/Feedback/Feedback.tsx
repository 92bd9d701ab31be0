// The feedback panel: a rating, a comment and attachments (dropped, chosen or pasted), sent to
// the backend, which stores the review.
import { Flex, Input, Typography } from 'antd';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '../../lib/api/errors';
import { ResponseError } from '../../lib/api/runtime';
import { uploadDirect } from '../../lib/api/upload';
import { toast } from '../../lib/toast';
import { DropZone, type KeptFile } from '../common/DropZone';
import { SideDrawer } from '../common/SideDrawer';
import { COMMENT_MAX, DEFAULT_RATE, pastedImages, RATE_COLORS, RATES, reviewForm, type Rate } from './feedbackLogic';

function Face({ rate, chosen }: { rate: Rate; chosen: boolean }) {
  const mouth = {
    VARY_POOR: 'M12 24 Q20 16 28 24',
    POOR: 'M12 23 Q20 19 28 23',
    FAIR: 'M12 22 L28 22',
    GOOD: 'M12 21 Q20 25 28 21',
    EXCELLENT: 'M12 20 Q20 29 28 20',
  }[rate];
  return (
    <svg width="40" height="40" viewBox="0 0 40 40" aria-hidden>
      <circle cx="20" cy="20" r="18" fill={chosen ? RATE_COLORS[rate] : '#bdbdbd'} />
      <circle cx="14" cy="15" r="2" fill="#333" />
      <circle cx="26" cy="15" r="2" fill="#333" />
      <path d={mouth} stroke="#333" strokeWidth="2" fill="none" strokeLinecap="round" />
    </svg>
  );
}

export function Feedback({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [rate, setRate] = useState<Rate>(DEFAULT_RATE);
  const [comment, setComment] = useState('');
  const [files, setFiles] = useState<KeptFile[]>([]);
  const [incoming, setIncoming] = useState<{ files: File[] }>();
  const [generation, setGeneration] = useState(0);
  const area = useRef<HTMLDivElement>(null);

  const reset = () => {
    setRate(DEFAULT_RATE);
    setComment('');
    setFiles([]);
    setIncoming(undefined);
    setGeneration((g) => g + 1);
  };
  const cancel = () => {
    reset();
    onClose();
  };
  const submit = () => {
    const form = reviewForm(
      rate,
      comment,
      files.map((f) => f.file),
    );
    // The panel closes and resets as soon as the request is on its way.
    reset();
    onClose();
    void uploadDirect('/core/reviews', form)
      .then(async (r) => {
        if (!r.ok) throw new ResponseError(r);
        // The review is stored in any case; the answer says whether it reached the feedback chat.
        const answer = (await r.json().catch(() => ({}))) as { sent?: boolean };
        if (answer.sent === false) toast.info(t('feedbackForm.notSentTitle'), t('feedbackForm.notSent'));
        else toast.success(t('feedbackForm.sent'));
      })
      .catch(async (e) => {
        const d = await describeError(e);
        if (d !== 'forbidden') toast.error(d.title, d.text);
      });
  };

  return (
    <SideDrawer
      open={open}
      size={520}
      title={t('feedback.label')}
      onClose={cancel}
      afterOpenChange={(o) => o && area.current?.querySelector('textarea')?.focus()}
      closeText={t('action.cancel')}
      okText={t('action.confirm')}
      onOk={submit}
    >
      <div
        ref={area}
        data-testid="feedback-form"
        onPaste={(e) => {
          const images = pastedImages(Array.from(e.clipboardData.items), files.length);
          if (images.length > 0) setIncoming({ files: images });
        }}
      >
        <Typography.Paragraph style={{ whiteSpace: 'pre-line' }}>{t('feedbackForm.intro')}</Typography.Paragraph>
        <Flex
          gap={12}
          justify="space-between"
          role="radiogroup"
          aria-label={t('feedbackForm.rating')}
          style={{ marginBottom: 16 }}
        >
          {RATES.map((r) => (
            <button
              key={r}
              type="button"
              role="radio"
              aria-checked={rate === r}
              title={t(`rates.${r}`)}
              className={`vorn-rate${rate === r ? ' is-chosen' : ''}`}
              onClick={() => setRate(r)}
            >
              <Face rate={r} chosen={rate === r} />
              <span>{t(`rates.${r}`)}</span>
            </button>
          ))}
        </Flex>
        <Input.TextArea
          rows={5}
          maxLength={COMMENT_MAX}
          value={comment}
          placeholder={t('feedbackForm.comment')}
          aria-label={t('feedbackForm.comment')}
          onChange={(e) => setComment(e.target.value)}
          style={{ marginBottom: 16 }}
        />
        <DropZone key={generation} kind="FEEDBACK" maxFiles={10} incoming={incoming} onChange={(f) => setFiles(f)} />
      </div>
    </SideDrawer>
  );
}
