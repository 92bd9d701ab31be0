// The registration form's fields: those of the chosen kind (their code loads apart from the
// list's), or the kind chooser alone.
import { Suspense, type ReactNode } from 'react';
import type { FormInstance } from 'antd';
import { lazyPage, loadPage } from '../../components/common/lazyPage';
import { KINDS } from '../../kinds';
import type { BrokerKind } from '../../kinds/kind';
import { kindOf } from '../../kinds/lookup';

const loaded = new Map<string, ReturnType<typeof lazyPage>>();

function fieldsOf(kind: BrokerKind) {
  const code = kind.registration.fields;
  let fields = loaded.get(kind.type);
  if (!fields) loaded.set(kind.type, (fields = lazyPage(code.name, code.load)));
  return fields;
}

// Settles once the fields of every kind have arrived.
export const loadAllFields = () =>
  Promise.all(KINDS.map(({ registration: { fields } }) => loadPage(fields.name, fields.load)));

export function BrokerFields({ form, kind, kindSelect }: { form: FormInstance; kind?: string; kindSelect: ReactNode }) {
  const entry = kindOf(kind);
  if (!entry) return <>{kindSelect}</>;
  const KindFields = fieldsOf(entry);
  return (
    <Suspense fallback={kindSelect}>
      <KindFields form={form} kindSelect={kindSelect} />
    </Suspense>
  );
}
