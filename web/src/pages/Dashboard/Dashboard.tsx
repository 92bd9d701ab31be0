import { PlusOutlined } from '@ant-design/icons';
import { Button, Card, Col, Row, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation, useNavigate } from 'react-router';
import { PageHeading } from '../../components/common/PageHeading';
import { CreateTemplateDrawer } from '../../components/Templates/TemplateDrawers';
import { paths } from '../../routes/paths';

export default function Dashboard() {
  const { t } = useTranslation();
  const location = useLocation();
  const navigate = useNavigate();
  const [creating, setCreating] = useState(false);
  useEffect(() => {
    const state = location.state as { accessDenied?: boolean } | null;
    if (state?.accessDenied) {
      window.localStorage.removeItem('sharedMessage');
      navigate(paths.accessDenied());
    }
  }, [location.state, navigate]);
  const entries = [
    { to: paths.scenarios.root(), label: 'general.scenarios' },
    { to: paths.rest(), label: 'general.rest' },
    { to: paths.brokers(), label: 'general.brokers' },
    { to: paths.management.root(), label: 'general.management' },
  ];
  return (
    <>
      <PageHeading title={t('general.dashboard')} />
      <Button icon={<PlusOutlined />} style={{ marginBottom: 16 }} onClick={() => setCreating(true)}>
        {t('templateDrawers.createTitle')}
      </Button>
      <Row gutter={[16, 16]}>
        {entries.map((e) => (
          <Col key={e.to} xs={24} md={12} xl={6}>
            <Link to={e.to}>
              <Card hoverable>
                <Typography.Title level={5} style={{ margin: 0 }}>
                  {t(e.label)}
                </Typography.Title>
              </Card>
            </Link>
          </Col>
        ))}
      </Row>
      <CreateTemplateDrawer open={creating} onClose={() => setCreating(false)} />
    </>
  );
}
