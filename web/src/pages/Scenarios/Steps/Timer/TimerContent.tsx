// The pause step: its duration, upper-cased while typed and stored when the field is left.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { StepContentProps } from '../../Designer/stepContract';
import { StepField } from '../common/StepSelect';
import { UpperCaseInput } from '../common/UpperCaseInput';

export function TimerContent({ data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const stored = typeof data.duration === 'string' ? data.duration : '';
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  const label = t('scenarioSteps.timer.duration');
  return (
    <StepField label={label}>
      <UpperCaseInput
        aria-label={label}
        size="small"
        placeholder={t('scenarioSteps.timer.placeholder')}
        value={text}
        disabled={readOnly}
        onChange={setText}
        onBlur={() => {
          const next = text.toUpperCase();
          if (next !== stored) update({ duration: next });
        }}
      />
    </StepField>
  );
}
