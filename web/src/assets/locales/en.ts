import { paramTexts, paramValidation } from './screens/en/params';
import { brokerScreenTexts, paramEditorTexts } from './screens/en/brokerScreens';
import { restTexts } from './screens/en/rest';
import { scenarioDesignerTexts } from './screens/en/scenarioDesigner';
import { screenTexts } from './screens/en/texts';
import { kindTexts } from '../../kinds/texts.en';
import { stepFormTexts } from './screens/en/scenarioStepForms';
import { scenarioMonitoringTexts } from './screens/en/scenarioMonitoring';
import { dashboardTexts } from './screens/en/dashboard';
import { scenarioListTexts } from './screens/en/scenarioList';
import { scenarioScriptTexts, scenarioStepsTexts } from './screens/en/scenarioSteps';

import type ru from './ru';

type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };

const translation: Shape<(typeof ru)['translation']> = {
  ...screenTexts,
  ...stepFormTexts,
  ...kindTexts,
  general: {
    dashboard: 'Dashboard',
    scenarios: 'Scenarios',
    rest: 'REST',
    brokers: 'Brokers',
    management: 'Management',
  },
  vornVersion: 'VoRn v',
  theme: 'Theme',
  themeDark: 'Dark theme',
  themeLight: 'Light theme',
  language: 'Language',
  languages: { ru: 'Русский', en: 'English' },
  notifications: {
    label: 'Notifications',
    new: 'New notification',
    columns: { date: 'Date', sender: 'Sender', type: 'Type', subType: 'Event' },
  },
  globalParams: { label: 'Global parameters' },
  feedback: { label: 'Feedback' },
  profile: { goTo: 'Go to profile' },
  faq: 'FAQ',
  action: {
    openLogsFolder: 'Open logs folder',
    confirm: 'Confirm',
    cancel: 'Cancel',
    confirmAction: 'Confirm action',
    formatCode: 'Format code',
    remove: 'Remove',
    save: 'Save',
    collapseSidebar: 'Collapse menu',
    expandSidebar: 'Expand menu',
  },
  search: 'Search',
  sizeBytes: 'Bytes',
  common: {
    all: 'All',
    users: 'Users',
    templates: 'Templates',
    favorites: 'Favorites',
    nothingFound: 'Nothing found',
    active: 'Active',
    inactive: 'Inactive',
    yes: 'Yes',
    no: 'No',
  },
  favoriteSearch: {
    subtype: {
      NOT_FOUND_MESSAGE: 'Would you like to search messages for "{{searchName}}" in your <1>favorites</1>?',
      CONFIRM_MESSAGE: 'Search messages for "{{searchMessage}}"?',
      SEARCH: 'Search {{searchMessage}}',
    },
  },
  anErrorOccured: 'An error occurred',
  httpStatus: {
    400: 'Bad Request',
    401: 'Unauthorized',
    403: 'Forbidden',
    404: 'Not Found',
    405: 'Method Not Allowed',
    408: 'Request Timeout',
    409: 'Conflict',
    413: 'Content Too Large',
    422: 'Unprocessable Content',
    429: 'Too Many Requests',
    500: 'Internal Server Error',
    501: 'Not Implemented',
    502: 'Bad Gateway',
    503: 'Service Unavailable',
    504: 'Gateway Timeout',
    other: 'Error',
  },
  notOffered: 'This function is not offered',
  success: 'Success',
  error: 'Error',
  copiedSuccessfully: 'Copied successfully!',
  reloadPage: 'Reload page',
  errorPrefix: 'Error: ',
  goBackToDashboard: 'Back to the dashboard',
  serverResponseStatus: {
    forbidden: {
      title: 'You do not have the rights to access this page',
      subtitle: 'Try another account or ask your administrator for access',
    },
    accessDenied: {
      title: 'You do not have the rights to access the application',
      logout: 'Back to sign-in',
    },
    notFound: { title: 'Page not found' },
  },
  defaultTableEmptyMessage: 'No data to show',
  pager: {
    previous: 'Previous',
    next: 'Next',
    show: 'Show',
    goToPage: 'Go to page',
    page: 'Page',
    of: 'of',
  },
  update: {
    checking: 'Checking for updates...',
    upToDate: 'You have the latest version',
    checkError: 'Update check failed',
    available: 'Update available!',
    expand: 'Expand',
    collapse: 'Collapse',
    releaseDate: 'Release date',
    releaseNotes: 'Description',
    defaultDescription: 'Includes performance improvements and bug fixes.',
    download: 'Download',
    downloading: 'Downloading update...',
    downloadComplete: 'Download complete',
    installingAndRestarting: 'Update installed. The application will restart...',
    downloadError: 'Update download failed',
    noUpdates: 'No updates available',
  },
  unsavedChangesLeaveConfirmationMessage: 'You have unsaved changes.\n Are you sure you want to leave page?',
  cannotEditInReadOnlyEditorMessage: 'Cannot edit in read-only mode',
  topics: {
    templates: {
      title: 'Templates',
      createNew: 'Create new',
      selectCreated: 'Select existing',
      name: 'Template name',
      searchPlaceholder: 'Search by name',
      created: 'Template created',
      unsavedConfirm: 'You have unsaved changes. Are you sure you want to select another template?',
    },
  },
  dropzone: {
    hint: 'Drop files here or click to choose',
    typeFeedback: 'The file type must be .jpeg, .jpg, .png or .mp4, .avi, .webm',
    typeOpenapi: 'The file type must be .json or .yaml',
    typeJson: 'The file type must be .json',
    typeExcel: 'The file type must be .xlsx or .xls',
    tooLarge: 'The file is too large. The largest size for {{type}} is {{size}}.',
    tooSmall: 'The file is smaller than {{size}}',
    tooMany: 'Too many files. The most allowed: ',
  },
  paramTooltip: {
    path: 'Path variable',
    query: 'Query variable',
    local: 'Local',
    globalRef: 'Refers to a global parameter',
    notDefined: 'Parameter is not defined',
    globalNotFound: 'Global parameter not found',
    open: 'Request variables',
  },
  templateParams: paramTexts,
  restArea: restTexts,
  scenarioDesigner: scenarioDesignerTexts,
  brokerScreens: brokerScreenTexts,
  paramEditor: paramEditorTexts,
  dashboard: dashboardTexts,
  scenarioList: scenarioListTexts,
  scenarioMonitoring: scenarioMonitoringTexts,
  scenarioScript: scenarioScriptTexts,
  scenarioSteps: scenarioStepsTexts,
  seasonSwitch: 'New Year decoration',
  time: {
    millisecond: { one: 'millisecond' },
  },
};

const actions = {
  recentActionsLabel: 'Recent actions',
};

const validation = {
  ...paramValidation,
  requiredField: 'Required field',
  json: 'Invalid JSON object',
};

export default { translation, actions, validation };
