// Texts of the scenario monitoring page and of a scenario's run history.
import type { scenarioMonitoringTexts as ruScenarioMonitoringTexts } from '../ru/scenarioMonitoring';

export const scenarioMonitoringTexts: typeof ruScenarioMonitoringTexts = {
  monitoringStates: {
    CREATED: 'Created',
    RUNNING: 'Running',
    DONE: 'Done',
    ERROR: 'Error',
    CANCELED: 'Canceled',
    UNKNOWN: 'Unknown',
  },
  historyStates: {
    STARTED: 'Started',
    DONE: 'Completed',
    ERROR: 'Error',
    CANCELED: 'Stopped',
  },
  initiators: { USER: 'User', SCHEDULE: 'Schedule' },
  charts: {
    launchStats: 'Launch statistics',
    launchDynamics: 'Launch dynamics',
    totalLaunch: 'Total launches',
    unsuccessfulLaunch: 'Unsuccessful launches',
    successfulLaunch: 'Successful launches',
  },
  summary: { total: 'Total', run: 'Active', error: 'Failed' },
  columns: {
    name: 'Name',
    startTime: 'Launch date',
    endTime: 'Completion date',
    state: 'Status',
    duration: 'Duration',
    creationTime: 'Creation time',
    initiator: 'Launched by',
    errorMessage: 'Failure reason',
  },
  history: {
    title: 'Launch history',
    breadcrumb: 'Scenarios',
    filter: 'Filter',
    date: 'Date',
    dateTypes: { LAUNCH: 'Launch', PERIOD: 'Run', COMPLETION: 'Completion' },
    selectValue: 'Choose a value',
    from: 'From',
    to: 'To',
    state: 'Status',
    initiator: 'Launched by',
    confirm: 'Confirm',
    clear: 'Clear',
  },
};
