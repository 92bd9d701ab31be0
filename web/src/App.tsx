// The application: store, router and feature switches around the frame.
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { App as AntApp, ConfigProvider, Layout, theme as antTheme } from 'antd';
import enUS from 'antd/locale/en_US';
import ruRU from 'antd/locale/ru_RU';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createBrowserRouter, createMemoryRouter, Outlet, RouterProvider, type RouteObject } from 'react-router';
import { FrameErrorBoundary } from './components/common/ErrorBoundary';
import { onDemand } from './components/common/onDemand';
import { ToastHost } from './components/common/ToastHost';
import { HeaderNavBar } from './components/HeaderNavBar/HeaderNavBar';
import { Sidebar } from './components/Sidebar/Sidebar';
import { UpdateChecker } from './components/UpdateChecker/UpdateChecker';
import { ConfirmProvider } from './contexts/confirm';
import { DrawerRegistryProvider } from './contexts/drawers';
import { SeasonProvider } from './contexts/season';
import { SettingsProvider, useSettings } from './contexts/settings';
import { UploadsProvider } from './contexts/uploads';
import { FeatureProvider } from './lib/features';
import { isDesktop } from './lib/shell/bridge';
import { LiveNotifications } from './lib/stomp/LiveNotifications';
import { PORTAL_IDS } from './routes/paths';
import { buildRoutes } from './routes/routes';
import { StoreProvider, type AppState } from './redux/store';
import type { Store } from './redux/createStore';

// The header's drawers load the first time they open.
const GlobalParamsDrawer = onDemand(
  () => import('./components/Params/GlobalParamsDrawer').then((m) => m.GlobalParamsDrawer),
  (p) => p.open,
);
const Feedback = onDemand(
  () => import('./components/Feedback/Feedback').then((m) => m.Feedback),
  (p) => p.open,
);

function ThemedFrame() {
  const { theme } = useSettings();
  const [globalParams, setGlobalParams] = useState(false);
  const [feedback, setFeedback] = useState(false);
  const { i18n } = useTranslation();
  return (
    <ConfigProvider
      locale={i18n.language.startsWith('ru') ? ruRU : enUS}
      theme={{
        // The components' rules come prebuilt (styles/antd.css); at run time only the theme's
        // variables are set.
        zeroRuntime: true,
        algorithm: theme === 'DARK' ? antTheme.darkAlgorithm : antTheme.defaultAlgorithm,
        token: { fontFamily: "'Inter Variable', system-ui, sans-serif", colorPrimary: '#f26b1d' },
      }}
    >
      <AntApp className={`vorn-app vorn-theme-${theme.toLowerCase()}`}>
        <SeasonProvider>
          <DrawerRegistryProvider>
            <UploadsProvider>
              <ConfirmProvider>
                <main className="vorn-main">
                  <div id={PORTAL_IDS.scenarioDrawer} />
                  <Layout className="vorn-body-container">
                    <Sidebar />
                    <Layout aria-label="Body" className="vorn-body">
                      <HeaderNavBar
                        openGlobalParams={() => setGlobalParams(true)}
                        openFeedback={() => setFeedback(true)}
                      />
                      <Layout.Content className="vorn-content">
                        <FrameErrorBoundary>
                          <Outlet />
                        </FrameErrorBoundary>
                      </Layout.Content>
                    </Layout>
                  </Layout>
                </main>
                <GlobalParamsDrawer open={globalParams} onClose={() => setGlobalParams(false)} />
                <Feedback open={feedback} onClose={() => setFeedback(false)} />
                <ToastHost />
                <LiveNotifications />
                <UpdateChecker auto />
              </ConfirmProvider>
            </UploadsProvider>
          </DrawerRegistryProvider>
        </SeasonProvider>
      </AntApp>
    </ConfigProvider>
  );
}

export function Frame({ queryClient }: { queryClient: QueryClient }) {
  return (
    <QueryClientProvider client={queryClient}>
      <SettingsProvider>
        <ThemedFrame />
      </SettingsProvider>
    </QueryClientProvider>
  );
}

export function appRoutes(queryClient: QueryClient): RouteObject[] {
  return [{ path: '/', element: <Frame queryClient={queryClient} />, children: buildRoutes(isDesktop()) }];
}

export function Application({
  store,
  queryClient,
  basename,
  initialEntries,
}: {
  store: Store<AppState>;
  queryClient: QueryClient;
  basename?: string;
  initialEntries?: string[];
}) {
  const router = useMemo(
    () =>
      initialEntries
        ? createMemoryRouter(appRoutes(queryClient), { initialEntries })
        : createBrowserRouter(appRoutes(queryClient), { basename: basename || '/' }),
    [queryClient, basename, initialEntries],
  );
  return (
    <StoreProvider store={store}>
      <FeatureProvider>
        <RouterProvider router={router} />
      </FeatureProvider>
    </StoreProvider>
  );
}
