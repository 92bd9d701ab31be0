// Texts of the scenario script editor and of the step contents inside the designer's task cards.
const scriptRu = {
  rules: {
    method: 'Использование метода {{method}} запрещено',
    use: 'Использование {{name}} запрещено',
    package: 'Использование пакета {{package}} запрещено',
  },
};

const scriptEn: typeof scriptRu = {
  rules: {
    method: 'Using the method {{method}} is forbidden',
    use: 'Using {{name}} is forbidden',
    package: 'Using the package {{package}} is forbidden',
  },
};

const stepsRu = {};

const stepsEn: typeof stepsRu = {};

export const scenarioScriptTexts = { ru: scriptRu, en: scriptEn };
export const scenarioStepsTexts = { ru: stepsRu, en: stepsEn };
