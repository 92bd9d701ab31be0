// The registration form of a Tarantool server: its address and login.
import type { FieldsProps } from '../../../kinds/kind';
import { UrlLoginFields } from '../../Management/brokerFields';

export default function TarantoolFields(props: FieldsProps) {
  return <UrlLoginFields {...props} loginRequired={true} />;
}
