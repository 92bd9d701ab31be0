// The path vocabulary of the interface's shared screens; each broker kind keeps the paths of its
// screens in its own folder (`pages/Brokers/<Kind>/paths.ts`). Every builder defaults each
// parameter to the route parameter of the same name, so that calling it without arguments yields
// the route pattern.

// One value of a path: the route parameter `name` when not given.
export const pathValue = (value: string | number | undefined, name: string) =>
  value === undefined ? `:${name}` : encodeURIComponent(String(value));
const p = pathValue;

export type PathArg = string | number | undefined;
type Arg = PathArg;

export const paths = {
  dashboard: () => '/',
  scenarios: {
    root: () => '/ui/scenarios',
    list: () => '/ui/scenarios/list',
    scenario: (scenarioId?: Arg) => `/ui/scenarios/list/${p(scenarioId, 'scenarioId')}`,
    history: (scenarioId?: Arg) => `/ui/scenarios/list/${p(scenarioId, 'scenarioId')}/history`,
    versions: (scenarioId?: Arg) => `/ui/scenarios/list/${p(scenarioId, 'scenarioId')}/versions`,
    monitoring: () => '/ui/scenarios/monitoring',
    connections: () => '/ui/scenarios/connections',
  },
  management: {
    root: () => '/ui/management',
    brokersList: () => '/ui/management/brokers-list',
    allUsersActions: () => '/ui/management/all-users-actions',
    groups: () => '/ui/management/management-groups',
  },
  brokers: () => '/ui/brokers',
  rest: () => '/ui/rest',
  faq: () => '/ui/faq',
  notifications: () => '/ui/notifications',
  actions: () => '/ui/actions',
  profile: (userId?: Arg) => (userId === undefined ? '/ui/profile' : `/ui/profile/${p(userId, 'userId')}`),
  sharedMessage: () => '/sharedMessage',
  accessDenied: () => '/ui/access-denied',
  forbidden: () => '/ui/403',
  notFound: () => '/ui/404',
};

// A route with children: the pattern followed by "/*".
export const withChildren = (pattern: string) => `${pattern}/*`;

export const PORTAL_IDS = {
  pageHeaderTitle: 'page-header-title-container',
  messageSettings: 'message-settings-portal',
  scenarioDrawer: 'scenario-drawer-portal',
  requestBodySelect: 'request-body-select-portal',
  seasonLights: 'theme-ny-lottie-lights-portal',
  seasonSwitch: 'theme-ny-switch-portal',
} as const;
