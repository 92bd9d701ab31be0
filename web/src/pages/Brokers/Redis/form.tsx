// The registration form of a Redis server: its address and login.
import type { FieldsProps } from '../../../kinds/kind';
import { UrlLoginFields } from '../../Management/brokerFields';

export default function RedisFields(props: FieldsProps) {
  return <UrlLoginFields {...props} loginRequired={false} />;
}
