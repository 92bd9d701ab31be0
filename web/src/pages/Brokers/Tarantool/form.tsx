// The registration form of a Tarantool server: its address and login.
import { urlLoginSummary, type FieldsProps, type RegistrationRules } from '../../../kinds/kind';
import { UrlLoginFields } from '../../Management/brokerFields';

export default function TarantoolFields(props: FieldsProps) {
  return <UrlLoginFields {...props} loginRequired={true} />;
}

// What the registration list does with a record of the kind.
export const rules: RegistrationRules = {
  summary: urlLoginSummary,
};
