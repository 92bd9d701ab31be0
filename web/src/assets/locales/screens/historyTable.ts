// The notification and action sub-types' texts of either language, from its table: a row per
// sub-type, [title, message] for notifications and [title, personal comment] for actions; the
// administrator wording of an action names the acting user in front of the personal one.
export type SubTypeRow = [title: string, text: string];

type Texts = Record<string, { title: string; message: string; commentAdmin?: string }>;

function table(rows: Record<string, SubTypeRow>, user?: string): Texts {
  const out: Texts = {};
  for (const [name, [title, message]] of Object.entries(rows)) {
    out[name] = { title, message };
    if (user) out[name].commentAdmin = `${user} {{login}}: ${message}`;
  }
  return out;
}

export function subTypeTexts(
  notifications: Record<string, SubTypeRow>,
  actions: Record<string, SubTypeRow>,
  shareMessagesMany: string,
  user: string,
) {
  return {
    notificationSubTypes: table(notifications),
    actionSubTypes: { ...table(actions, user), SHARE_MESSAGES_MANY: { title: '', message: shareMessagesMany } },
  };
}
