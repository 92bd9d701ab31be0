// Texts of the read-message, SQL and REST step contents of the scenario designer's task cards.
import type { stepFormTexts as ruStepFormTexts } from '../ru/scenarioStepForms';

const readEn = {
  broker: 'Choose a broker',
  topic: 'Choose a topic',
  queue: 'Choose a queue',
  address: 'Choose an address',
  stream: 'Choose a stream',
  group: 'Choose a group',
  editRegex: 'Edit the search rule',
  editBindings: 'Edit the bindings',
  regexHelp: {
    intro:
      "The search rule is a regular expression matched against a message's headers written as a JSON object. The step takes the first message whose headers match it.",
    examples: 'Examples:',
    any: '.* — any message',
    header: '"orderId":"42" — the header orderId with the value 42',
    variable: '"type":"(created|updated)" — the header type with one of two values',
  },
  bindingsHelp: {
    intro:
      'The bindings are a JSON object shaped like the expected message. A value written between "%{" and "}" names the scenario variable that receives the message\'s value at that place.',
    conditions:
      'Other values are conditions the message must match. When a parent object does not match, none of its children are taken.',
    example: 'Example:',
  },
};

const sqlEn = {
  connection: 'Choose a connection',
  editQuery: 'Edit the query',
  drawerTitle: 'Edit the SQL query',
  help: {
    intro: 'The query runs on the chosen connection. Scenario variables are put in as "${name}".',
    insert: 'Insert:',
    delete: 'Delete:',
    update: 'Update:',
  },
  tabs: { script: 'Script', mapping: 'Mapping' },
  clear: 'Clear',
  run: 'Run the script',
  runDone: 'The script ran',
  error: 'Error',
  unknownColumn: 'Unknown',
  resultProperty: 'Context variable for the results',
  columnName: 'Column name',
  columnType: 'Column type',
  propertyName: 'Parameter name',
  enabled: 'Enabled',
  emptyMapping: 'The mapping table is empty',
  noRows: 'No data to show',
};

const restEn = {
  collection: 'Choose a collection',
  request: 'Choose a request',
  internalTag: 'SCN',
  editBindings: 'Edit the bindings',
  editRequest: 'Edit the request',
  tabs: { body: 'Body mapping', headers: 'Header mapping' },
  header: 'Key',
  variable: 'Scenario variable',
  bodyHelp: {
    intro:
      'The body mapping is a JSON value that names response fields. Between "%{" and "}" goes the scenario variable that receives the field\'s value.',
    example: 'Example:',
  },
};

export const stepFormTexts: typeof ruStepFormTexts = {
  scenarioReadStep: readEn,
  scenarioSqlStep: sqlEn,
  scenarioRestStep: restEn,
};
