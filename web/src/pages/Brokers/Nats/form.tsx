// The registration form of a NATS server: its address and login.
import type { FieldsProps } from '../../../kinds/kind';
import { UrlLoginFields } from '../../Management/brokerFields';

export default function NatsFields(props: FieldsProps) {
  return <UrlLoginFields {...props} loginRequired={false} />;
}
