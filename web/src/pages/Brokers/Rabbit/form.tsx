// The registration form of a RabbitMQ broker: its address, virtual host, management host and login.
import { masked, type FieldsProps, type RegistrationRules } from '../../../kinds/kind';
import { Login, NameField, Text, useFormTexts } from '../../Management/brokerFields';

export default function RabbitFields({ kindSelect }: FieldsProps) {
  const { t, required } = useFormTexts();
  return (
    <>
      {kindSelect}
      <NameField />
      <Text name="url" label="URL" rules={[required()]} />
      <Text name="vhost" label={t('brokersArea.form.vhost')} rules={[required()]} />
      <Text name="managementHost" label={t('brokersArea.form.managementHost')} rules={[required()]} />
      <Login need={false} />
    </>
  );
}

// What the registration list does with a record of the kind.
export const rules: RegistrationRules = {
  summary: (b) => [
    ['brokersArea.form.managementHost', b.managementHost],
    ['URL', b.url],
    ['brokersArea.form.vhost', b.vhost],
    ['brokersArea.form.username', b.username],
    ['brokersArea.form.password', masked(b.password)],
  ],
};
