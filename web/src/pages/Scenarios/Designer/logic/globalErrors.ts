// Global errors: references typed by the user and the edits shared by every connection naming one.
import type { CanvasEdge, GlobalError } from './model';

// The value of a typed reference: its label in lower case without any non-word character.
export function referenceValue(label: string): string {
  return label.toLowerCase().replace(/\W/g, '');
}

export function upsertGlobalError(list: GlobalError[], error: GlobalError): GlobalError[] {
  const v = error.refToGlobalVariable.value;
  return list.some((g) => g.refToGlobalVariable.value === v)
    ? list.map((g) => (g.refToGlobalVariable.value === v ? error : g))
    : [...list, error];
}

// Every error connection that references the error takes its current fields.
export function spreadGlobalError(edges: CanvasEdge[], error: GlobalError): CanvasEdge[] {
  const v = error.refToGlobalVariable.value;
  return edges.map((e) =>
    e.data?.refToGlobalVariable?.value === v
      ? {
          ...e,
          data: {
            ...e.data,
            code: error.code || undefined,
            message: error.message || undefined,
            variableCode: error.variableCode || undefined,
            variableMessage: error.variableMessage || undefined,
          },
        }
      : e,
  );
}
