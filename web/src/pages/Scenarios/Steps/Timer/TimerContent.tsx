// The pause step: its duration, kept in the form the backend reads while typed and stored when the
// field is left; a text that is no duration is marked and not stored.
import { useEffect, useState } from 'react';
import { Typography } from 'antd';
import { useTranslation } from 'react-i18next';
import type { StepContentProps } from '../../Designer/stepContract';
import { StepField } from '../common/StepSelect';
import { isDuration } from '../../../../lib/utils/duration';
import { DurationInput } from '../../../../components/common/DurationInput';

export function TimerContent({ data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const stored = typeof data.duration === 'string' ? data.duration : '';
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  const label = t('scenarioSteps.timer.duration');
  return (
    <StepField label={label}>
      <DurationInput
        aria-label={label}
        size="small"
        placeholder={t('scenarioSteps.timer.placeholder')}
        value={text}
        disabled={readOnly}
        onChange={setText}
        onBlur={() => {
          const next = text.trim();
          if (next !== stored && (next === '' || isDuration(next))) update({ duration: next });
        }}
      />
      {text.trim() !== '' && !isDuration(text) && (
        <Typography.Text type="danger" style={{ fontSize: 12 }} data-testid="duration-invalid">
          {t('scenarioSteps.timer.invalid')}
        </Typography.Text>
      )}
    </StepField>
  );
}
