// The sub-scenario step: the called scenario (the user's scenarios in pages, searched) and the
// drawer of the variables handed to it and taken back from it.
import { useQuery } from '@tanstack/react-query';
import { Button, Tabs } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { runOperation, type Page } from '../../../../components/BrokerScreens/api';
import type { StepContentProps } from '../../Designer/stepContract';
import { DrawerButtons, EditorButton, StepDrawer } from '../common/EditorButton';
import { InlineRows, type InlineRow } from '../common/InlineRows';
import { StepSelect } from '../common/StepSelect';
import { mapOf, rowsOf } from './variables';

interface ScenarioRecord {
  id?: number;
  name?: string;
}

const scenarioId = (v: unknown): number | undefined => (typeof v === 'number' ? v : undefined);

function VariablesDrawer({
  open,
  input,
  output,
  readOnly,
  onSave,
  onClose,
}: {
  open: boolean;
  input: unknown;
  output: unknown;
  readOnly: boolean;
  onSave: (input: Record<string, string>, output: Record<string, string>) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [inRows, setInRows] = useState<InlineRow[]>([]);
  const [outRows, setOutRows] = useState<InlineRow[]>([]);
  const reset = () => {
    setInRows(rowsOf(input));
    setOutRows(rowsOf(output));
  };
  useEffect(() => {
    if (open) reset();
    // refilled each time the drawer opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const changed = JSON.stringify([inRows, outRows]) !== JSON.stringify([rowsOf(input), rowsOf(output)]);
  const scenarioVar = t('scenarioSteps.subScenario.scenarioVariable');
  const subVar = t('scenarioSteps.subScenario.subVariable');
  return (
    <StepDrawer
      open={open}
      title={t('scenarioSteps.subScenario.drawerTitle')}
      onClose={onClose}
      footer={
        <DrawerButtons>
          <Button disabled={!changed || readOnly} onClick={reset}>
            {t('scenarioSteps.common.reset')}
          </Button>
          <Button onClick={onClose}>{t('scenarioSteps.common.cancel')}</Button>
          <Button
            type="primary"
            disabled={readOnly}
            onClick={() => {
              onSave(mapOf(inRows), mapOf(outRows));
              onClose();
            }}
          >
            {t('scenarioSteps.common.save')}
          </Button>
        </DrawerButtons>
      }
    >
      <Tabs
        items={[
          {
            key: 'input',
            label: t('scenarioSteps.subScenario.inputTab'),
            children: (
              <InlineRows
                columns={[
                  { key: 'from', title: scenarioVar },
                  { key: 'to', title: subVar },
                ]}
                rows={inRows}
                onChange={setInRows}
                readOnly={readOnly}
              />
            ),
          },
          {
            key: 'output',
            label: t('scenarioSteps.subScenario.outputTab'),
            children: (
              <InlineRows
                columns={[
                  { key: 'from', title: subVar },
                  { key: 'to', title: scenarioVar },
                ]}
                rows={outRows}
                onChange={setOutRows}
                readOnly={readOnly}
              />
            ),
          },
        ]}
      />
    </StepDrawer>
  );
}

export function SubScenarioContent({ data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const id = scenarioId(data.scenarioId);
  const stored = useQuery({
    queryKey: ['getScenario', id],
    queryFn: () => runOperation<ScenarioRecord>('getScenario', { id }),
    enabled: id !== undefined,
    meta: { silent: true },
  });
  const label = t('scenarioSteps.subScenario.chooseScenario');
  return (
    <>
      <StepSelect<number>
        label={label}
        value={id}
        storedLabel={stored.data?.name}
        disabled={readOnly}
        pages={{
          key: ['getScenarios'],
          load: async ({ page, perPage, search }) => {
            const answer = await runOperation<Page<ScenarioRecord>>('getScenarios', {
              page,
              perPage,
              ...(search ? { search } : {}),
            });
            return {
              items: (answer.items ?? [])
                .filter((s) => s.id !== undefined)
                .map((s) => ({ value: s.id!, label: s.name ?? String(s.id) })),
              pageCount: answer.pageCount,
            };
          },
        }}
        onChange={(value) => update({ scenarioId: value ?? null })}
      />
      <EditorButton
        title={t('scenarioSteps.subScenario.editVariables')}
        disabled={id === undefined}
        onClick={() => setOpen(true)}
      />
      <VariablesDrawer
        open={open}
        input={data.inputVariables}
        output={data.outputVariables}
        readOnly={readOnly}
        onSave={(inputVariables, outputVariables) => update({ inputVariables, outputVariables })}
        onClose={() => setOpen(false)}
      />
    </>
  );
}
