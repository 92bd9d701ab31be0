// The registration form's fields: those of the chosen kind (their code loads apart from the
// list's, with the kind's registration rules), or the kind chooser alone.
import { Suspense, useEffect, useState, type ReactNode } from 'react';
import type { FormInstance } from 'antd';
import { lazyPage } from '../../components/common/lazyPage';
import { loadPage } from '../../components/common/loadPage';
import { KINDS } from '../../kinds';
import type { BrokerKind } from '../../kinds/kind';
import { kindOf } from '../../kinds/lookup';
import { registrationArrived } from '../Brokers/brokerLogic';

const loaded = new Map<string, ReturnType<typeof lazyPage>>();

function fieldsOf(kind: BrokerKind) {
  const code = kind.registration;
  let fields = loaded.get(kind.type);
  if (!fields) loaded.set(kind.type, (fields = lazyPage(code.name, code.load)));
  return fields;
}

// Settles once the registration code (fields and rules) of every kind has arrived.
export const loadRegistrations = () =>
  Promise.all(KINDS.map(({ registration: code }) => loadPage(code.name, code.load)));

// Whether the registration rules of a broker type have arrived or failed to (the kind's part is
// then left out); asks for them when they have not.
export function useRegistration(type: string | undefined): boolean {
  const [settled, setSettled] = useState(() => registrationArrived(type));
  useEffect(() => {
    const code = kindOf(type)?.registration;
    if (settled || !code) return;
    const done = () => setSettled(true);
    void loadPage(code.name, code.load).then(done, done);
  }, [type, settled]);
  return settled;
}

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
