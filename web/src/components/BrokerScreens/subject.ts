// A subject a message can be sent to: dot-separated tokens, none of them empty, and no wildcard
// ("*" for one token, ">" for the rest), which only a subscription may hold.
export function isConcreteSubject(subject: string | undefined): boolean {
  const s = (subject ?? '').trim();
  if (s === '' || /\s/.test(s)) return false;
  return s.split('.').every((token) => token !== '' && token !== '*' && token !== '>');
}
