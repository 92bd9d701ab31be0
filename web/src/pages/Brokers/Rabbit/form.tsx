// The registration form of a RabbitMQ broker: its address, virtual host, management host and login.
import type { FieldsProps } from '../../../kinds/kind';
import { Login, NameField, Text, useFormTexts } from '../../Management/brokerFields';

export default function RabbitFields({ kindSelect }: FieldsProps) {
  const { t, required } = useFormTexts();
  return (
    <>
      {kindSelect}
      <NameField />
      <Text name="url" label="URL" rules={[required()]} />
      <Text name="vhost" label={t('brokersArea.form.vhost')} rules={[required()]} />
      <Text name="managementHost" label="Management host" rules={[required()]} />
      <Login need={false} />
    </>
  );
}
