// The SQL step's content: the database connection and the editor button of the query, whose
// drawer runs it and maps the result's columns to scenario variables.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { runOperation } from '../../../components/BrokerScreens/api';
import type { StepContentProps } from '../Designer/stepContract';
import { EditorButton } from './common/EditorButton';
import { StepSelect } from './common/StepSelect';
import { SendSqlDrawer } from './SendSqlDrawer';
import { dialectOf } from './SendSqlLogic';

interface Credentials {
  id: number;
  name?: string;
  properties?: { url?: string };
}

export function SendSqlStep({ nodeId, data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const id = typeof data.connectionCredentialsId === 'number' ? data.connectionCredentialsId : null;
  // The chosen connection: its name for the select, its address for the editor's dialect.
  const chosen = useQuery({
    queryKey: ['getDbCredentials', id],
    queryFn: () => runOperation<Credentials>('getDbCredentials', { credentialsId: id }),
    enabled: id !== null,
  });
  return (
    <div data-testid={`sql-step-${nodeId}`}>
      <StepSelect<number>
        label={t('scenarioSqlStep.connection')}
        value={id}
        storedLabel={chosen.data?.name}
        disabled={readOnly}
        pages={{
          key: ['getAllDbCredentials'],
          load: async ({ page, perPage, search }) => {
            const answer = await runOperation<{ items?: Credentials[]; pageCount?: number }>('getAllDbCredentials', {
              page,
              perPage,
              ...(search ? { search } : {}),
            });
            return {
              items: (answer?.items ?? []).map((c) => ({ value: c.id, label: c.name ?? String(c.id) })),
              pageCount: answer?.pageCount,
            };
          },
        }}
        onChange={(value) => update({ connectionCredentialsId: value ?? null })}
      />
      <EditorButton
        title={t('scenarioSqlStep.editQuery')}
        preview={data.sql}
        disabled={id === null}
        onClick={() => setOpen(true)}
      />
      {id !== null && (
        <SendSqlDrawer
          open={open}
          data={data}
          credentialId={id}
          dialect={dialectOf(chosen.data?.properties?.url)}
          readOnly={readOnly}
          onSave={(patch) => update(patch)}
          onClose={() => setOpen(false)}
        />
      )}
    </div>
  );
}
