// The fields that the registration forms of several kinds share: a text, a store's location and
// password, the trust and key stores of a security block, the start of every kind's form, and the
// address with its login.
import { Form, Input } from 'antd';
import type { NamePath } from 'antd/es/form/interface';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { FieldsProps } from '../../kinds/kind';

export function useFormTexts() {
  const { t } = useTranslation();
  const required = (message?: string) => ({ required: true, message: message ?? t('validation:requiredField') });
  return { t, required, placeholder: t('brokersArea.form.placeholder') };
}

export function Text({
  name,
  label,
  rules,
  secret,
}: {
  name: NamePath;
  label: string;
  rules?: object[];
  secret?: boolean;
}) {
  const { placeholder } = useFormTexts();
  return (
    <Form.Item name={name} label={label} rules={rules as never}>
      {secret ? <Input.Password placeholder={placeholder} /> : <Input placeholder={placeholder} />}
    </Form.Item>
  );
}

// A store's location and password ("Truststore location", "Truststore password", ...), with the
// rules the caller requires of each.
export function Store({
  kind,
  location,
  password,
  rules = [[], []],
}: {
  kind: 'Truststore' | 'Keystore';
  location: NamePath;
  password: NamePath;
  rules?: [object[], object[]];
}) {
  return (
    <>
      <Text name={location} label={`${kind} location`} rules={rules[0]} />
      <Text name={password} label={`${kind} password`} secret rules={rules[1]} />
    </>
  );
}

// The trust and key stores of the record's security block.
export function Stores() {
  return (
    <>
      {(['truststore', 'keystore'] as const).map((store) => (
        <Store
          key={store}
          kind={store === 'truststore' ? 'Truststore' : 'Keystore'}
          location={['securityProperties', store, 'location']}
          password={['securityProperties', store, 'password']}
        />
      ))}
    </>
  );
}

export function NameField() {
  const { t, required } = useFormTexts();
  return <Text name="name" label={t('brokersArea.form.name')} rules={[required()]} />;
}

export function Login({ need }: { need: boolean }) {
  const { t, required } = useFormTexts();
  return (
    <>
      <Text name="username" label={t('brokersArea.form.username')} rules={need ? [required()] : []} />
      <Text name="password" label={t('brokersArea.form.password')} secret rules={need ? [required()] : []} />
    </>
  );
}

// The start of a kind's registration form: the kind chosen, the name and the required address
// (`address` the record's member, `label` its label), then the kind's own fields.
export function RegistrationFields({
  kindSelect,
  address,
  label,
  children,
}: {
  kindSelect: ReactNode;
  address: string;
  label: string;
  children: ReactNode;
}) {
  const { required } = useFormTexts();
  return (
    <>
      {kindSelect}
      <NameField />
      <Text name={address} label={label} rules={[required()]} />
      {children}
    </>
  );
}

// The form of a kind reached by a name, an address and a login (required or not).
export function UrlLoginFields({ kindSelect, loginRequired }: FieldsProps & { loginRequired: boolean }) {
  return (
    <RegistrationFields kindSelect={kindSelect} address="url" label="URL">
      <Login need={loginRequired} />
    </RegistrationFields>
  );
}
