// The profile page: avatar block, contact information, the edit dialog and the avatar dialog.
import { EditOutlined } from '@ant-design/icons';
import { Avatar, Button, Card, Descriptions, Flex, Form, Input, Modal, Select, Space, Tag, Typography } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import type { Closable } from '../../components/common/dialogState';
import { PageHeading } from '../../components/common/PageHeading';
import { endpoints, type Profile as ProfileRecord } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { useFeature } from '../../lib/features';
import { trimDeep } from '../../lib/utils/format';
import { AvatarDialog } from './AvatarDialog';
import { ShareTemplatesDialog } from './ShareTemplatesDialog';
import { dash, emailValid, initials, maskPhone, phoneValid } from './profileLogic';

const SKILLS = ['HTML', 'Java', 'JavaScript', 'CSS', 'TS', 'React', 'Angular'];

interface EditValues {
  name?: string;
  surname?: string;
  personalMail?: string;
  corpMail?: string;
  telegram?: string;
  number?: string;
  address?: string;
  role?: string;
  description?: string;
  skills?: string[];
}

function toValues(p: ProfileRecord | undefined): EditValues {
  return {
    name: p?.name ?? '',
    surname: p?.surname ?? '',
    personalMail: p?.contacts?.personalMail ?? '',
    corpMail: p?.contacts?.corpMail ?? '',
    telegram: p?.contacts?.others?.telegram ?? '',
    number: p?.contacts?.number ?? '',
    address: p?.address ?? '',
    role: p?.role ?? '',
    description: p?.description ?? '',
    skills: p?.skills ?? [],
  };
}

export function profileBody(v: EditValues, login: string | undefined): ProfileRecord {
  return trimDeep({
    login,
    name: v.name,
    surname: v.surname,
    address: v.address,
    role: v.role,
    description: v.description,
    skills: v.skills ?? [],
    contacts: {
      number: v.number,
      personalMail: v.personalMail,
      corpMail: v.corpMail,
      others: { telegram: v.telegram ?? '' },
    },
  });
}

function EditDialog({ open, profile, userId, onClose }: Closable & { profile?: ProfileRecord; userId?: number }) {
  const { t } = useTranslation();
  const [form] = Form.useForm<EditValues>();
  const save = useApiMutation(
    (v: EditValues) => endpoints.updateProfileByUserId(userId ?? 0, profileBody(v, profile?.login)),
    ['getProfileByUserId'],
    { onSuccess: onClose },
  );
  useEffect(() => {
    if (open) form.setFieldsValue(toValues(profile));
  }, [open, profile, form]);
  const text = (name: keyof EditValues, label: string, rules: object[] = []) => (
    <Form.Item name={name} label={label} rules={rules}>
      <Input placeholder={t('profilePage.placeholder')} aria-label={label} />
    </Form.Item>
  );
  const mail = [
    {
      validator: (_: unknown, v: string) =>
        emailValid(v) ? Promise.resolve() : Promise.reject(new Error(t('profilePage.badEmail'))),
    },
  ];
  return (
    <Modal
      open={open}
      title={t('profilePage.edit')}
      onCancel={onClose}
      width={640}
      footer={
        <Flex justify="flex-end" gap={8}>
          <Button onClick={onClose}>{t('profilePage.close')}</Button>
          <Button
            type="primary"
            disabled={save.isPending}
            onClick={() =>
              void form.validateFields().then(
                (v) => save.mutate(v),
                () => undefined,
              )
            }
          >
            {t('profilePage.save')}
          </Button>
        </Flex>
      }
    >
      <Form form={form} layout="vertical">
        <Flex gap={12}>
          <div style={{ flex: 1 }}>{text('name', t('profilePage.name'))}</div>
          <div style={{ flex: 1 }}>{text('surname', t('profilePage.surname'))}</div>
        </Flex>
        <Flex gap={12}>
          <div style={{ flex: 1 }}>{text('personalMail', t('profilePage.email'), mail)}</div>
          <div style={{ flex: 1 }}>{text('corpMail', t('profilePage.corpEmail'), mail)}</div>
        </Flex>
        <Flex gap={12}>
          <div style={{ flex: 1 }}>{text('telegram', t('profilePage.telegram'))}</div>
          <div style={{ flex: 1 }}>
            <Form.Item
              name="number"
              label={t('profilePage.phone')}
              getValueFromEvent={(e: { target: { value: string } }) => maskPhone(e.target.value)}
              rules={[
                {
                  validator: (_: unknown, v: string) =>
                    phoneValid(v) ? Promise.resolve() : Promise.reject(new Error(t('profilePage.badPhone'))),
                },
              ]}
            >
              <Input placeholder={t('profilePage.placeholder')} aria-label={t('profilePage.phone')} />
            </Form.Item>
          </div>
        </Flex>
        <Flex gap={12}>
          <div style={{ flex: 1 }}>{text('address', t('profilePage.address'))}</div>
          <div style={{ flex: 1 }}>{text('role', t('profilePage.role'))}</div>
        </Flex>
        <Form.Item name="description" label={t('profilePage.description')}>
          <Input.TextArea
            rows={3}
            placeholder={t('profilePage.placeholder')}
            aria-label={t('profilePage.description')}
          />
        </Form.Item>
        <Form.Item name="skills" label={t('profilePage.skills')}>
          <Select
            mode="tags"
            placeholder={t('profilePage.skillsPlaceholder')}
            aria-label={t('profilePage.skills')}
            options={SKILLS.map((s) => ({ value: s, label: s }))}
          />
        </Form.Item>
      </Form>
    </Modal>
  );
}

export default function Profile() {
  const { t } = useTranslation();
  const { userId } = useParams();
  const profileOn = useFeature('userInfo.profile');
  const me = useEndpointQuery('getProfile', [], { meta: { silent: true } });
  const users = useEndpointQuery('getAllUsers', [undefined], { meta: { silent: true } });
  const current = (users.data ?? []).find((u) => u.login === me.data?.login);
  const currentId = current?.id === undefined ? undefined : Number(current.id);
  const routeId = userId !== undefined && /^\d+$/.test(userId) ? Number(userId) : undefined;
  const shownId = routeId ?? currentId;
  const own = routeId === undefined || routeId === currentId;
  const profile = useEndpointQuery('getProfileByUserId', [shownId ?? 0], {
    enabled: shownId !== undefined,
    meta: { silent: true },
  });
  const [editing, setEditing] = useState(false);
  const [avatar, setAvatar] = useState(false);
  const [sharing, setSharing] = useState(false);
  const [stamp, setStamp] = useState(() => Date.now());
  const p = profile.data;
  const image = useMemo(
    () => (p?.avatar?.largeImageLink ? `${p.avatar.largeImageLink}?${stamp}` : undefined),
    [p?.avatar?.largeImageLink, stamp],
  );
  const fullName = [p?.name, p?.surname].filter((s) => s && s.trim()).join(' ') || '-';
  const reload = () => {
    setStamp(Date.now());
    void profile.refetch();
    void users.refetch();
  };

  return (
    <>
      <PageHeading title={t('profilePage.title')} />
      <Space style={{ marginBottom: 16 }}>
        {own && <Button onClick={() => setEditing(true)}>{t('profilePage.edit')}</Button>}
        {!own && profileOn && <Button onClick={() => setSharing(true)}>{t('profilePage.shareTemplate')}</Button>}
      </Space>
      <div className="vorn-profile">
        <Card className="vorn-profile-avatar">
          <Flex vertical align="center" gap={8}>
            <div style={{ position: 'relative' }}>
              <Avatar size={160} src={image} alt={p?.login}>
                {initials(p?.name, p?.surname, p?.login)}
              </Avatar>
              {own && (
                <Button
                  shape="circle"
                  icon={<EditOutlined />}
                  aria-label={t('profilePage.editAvatar')}
                  style={{ position: 'absolute', right: 4, bottom: 4 }}
                  onClick={() => setAvatar(true)}
                />
              )}
            </div>
            <Typography.Title level={4} style={{ margin: 0 }} data-testid="profile-name">
              {fullName}
            </Typography.Title>
            <Typography.Text type="secondary">{dash(p?.role)}</Typography.Text>
            <Typography.Text type="secondary">{dash(p?.address)}</Typography.Text>
          </Flex>
        </Card>
        <Card className="vorn-profile-info" title={t('profilePage.contacts')}>
          <Descriptions column={1} size="small" styles={{ label: { width: 200 } }}>
            <Descriptions.Item label={t('profilePage.email')}>{dash(p?.contacts?.personalMail)}</Descriptions.Item>
            <Descriptions.Item label={t('profilePage.corpEmail')}>{dash(p?.contacts?.corpMail)}</Descriptions.Item>
            <Descriptions.Item label={t('profilePage.telegram')}>
              {dash(p?.contacts?.others?.telegram)}
            </Descriptions.Item>
            <Descriptions.Item label={t('profilePage.phone')}>{dash(p?.contacts?.number)}</Descriptions.Item>
            <Descriptions.Item label={t('profilePage.address')}>{dash(p?.address)}</Descriptions.Item>
            <Descriptions.Item label={t('profilePage.role')}>{dash(p?.role)}</Descriptions.Item>
            <Descriptions.Item label={t('profilePage.description')}>{dash(p?.description)}</Descriptions.Item>
            <Descriptions.Item label={t('profilePage.skills')}>
              {p?.skills && p.skills.length > 0 ? p.skills.map((s) => <Tag key={s}>{s}</Tag>) : '-'}
            </Descriptions.Item>
          </Descriptions>
        </Card>
      </div>
      <EditDialog open={editing} profile={p} userId={currentId} onClose={() => setEditing(false)} />
      <ShareTemplatesDialog open={sharing} login={p?.login ?? ''} onClose={() => setSharing(false)} />
      <AvatarDialog open={avatar} onClose={() => setAvatar(false)} onDone={reload} />
    </>
  );
}
