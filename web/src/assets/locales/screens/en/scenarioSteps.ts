// Texts of the scenario script editor and of the step contents inside the designer's task cards.
import type {
  scenarioScriptTexts as ruScenarioScriptTexts,
  scenarioStepsTexts as ruScenarioStepsTexts,
} from '../ru/scenarioSteps';

export const scenarioScriptTexts: typeof ruScenarioScriptTexts = {
  rules: {
    method: 'Using the method {{method}} is forbidden',
    use: 'Using {{name}} is forbidden',
    package: 'Using the package {{package}} is forbidden',
  },
};

export const scenarioStepsTexts: typeof ruScenarioStepsTexts = {
  common: {
    save: 'Save',
    cancel: 'Cancel',
    close: 'Close',
    reset: 'Reset',
    add: 'Add',
    remove: 'Remove',
    noRows: 'No items',
    unavailable: 'The broker is disabled or unavailable',
    chooseBroker: 'Choose a broker',
    chooseQueue: 'Choose a queue',
  },
  timer: {
    duration: 'Duration',
    placeholder: '2s, 500ms, 1m, PT1H',
    invalid: 'Not a duration: for example 500ms, 2s, 1m, 1h or PT2S',
  },
  script: {
    edit: 'Edit script',
    help: {
      intro: 'A script writes scenario variables with execution.setVariable and reads them as "${name}".',
      writeTitle: 'Writing a variable:',
      write: 'execution.setVariable("orderId", 42)',
      readTitle: 'Reading a variable:',
      read: 'def total = "${price}".toInteger() * 2\nexecution.setVariable("total", total)',
    },
  },
  send: {
    chooseTemplate: 'Choose a template',
    internalTag: 'SCN',
    editTemplate: 'Edit template',
    viewTemplate: 'View template',
    drawerEdit: 'Edit template',
    drawerView: 'Template view',
    addTemplate: 'Add template',
    update: 'Update',
    copyAsNew: 'Copy as new',
    copied: 'Template added',
    key: 'Key',
    value: 'Value',
    headers: 'Headers',
    payload: 'Payload',
    subject: 'Subject',
    keySerde: 'Key',
    valueSerde: 'Value',
  },
  subScenario: {
    chooseScenario: 'Choose a scenario',
    editVariables: 'Edit variables',
    drawerTitle: 'Sub-scenario variables',
    inputTab: 'Input variables',
    outputTab: 'Output variables',
    scenarioVariable: 'Scenario variable',
    subVariable: 'Sub-scenario variable',
  },
};
