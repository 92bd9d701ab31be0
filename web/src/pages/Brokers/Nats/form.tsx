// The registration form of a NATS server: its address and login.
import { urlLoginSummary, type FieldsProps, type RegistrationRules } from '../../../kinds/kind';
import { UrlLoginFields } from '../../Management/brokerFields';

export default function NatsFields(props: FieldsProps) {
  return <UrlLoginFields {...props} loginRequired={false} />;
}

// What the registration list does with a record of the kind.
export const rules: RegistrationRules = {
  summary: urlLoginSummary,
};
