// The REST step's rules: its mappings form and how an edited request is stored.

export interface HeaderBinding {
  header: string;
  propertyName: string;
  enabled: boolean;
}

export interface RestMappings {
  bindingRules: string;
  headersBindingRules: HeaderBinding[];
}

export function mappingsOf(data: Record<string, unknown>): RestMappings {
  const rows = Array.isArray(data.headersBindingRules) ? data.headersBindingRules : [];
  return {
    bindingRules: typeof data.bindingRules === 'string' ? data.bindingRules : '',
    headersBindingRules: rows.map((r) => ({
      header: (r as HeaderBinding).header ?? '',
      propertyName: (r as HeaderBinding).propertyName ?? '',
      enabled: !!(r as HeaderBinding).enabled,
    })),
  };
}

// What "Сохранить" writes into the step: the texts trimmed, an empty body mapping as none.
export function mappingsPatch(m: RestMappings): { bindingRules: string | null; headersBindingRules: HeaderBinding[] } {
  return {
    bindingRules: m.bindingRules.trim() || null,
    headersBindingRules: m.headersBindingRules.map((r) => ({
      header: r.header.trim(),
      propertyName: r.propertyName.trim(),
      enabled: r.enabled,
    })),
  };
}

export const newHeaderBinding = (): HeaderBinding => ({ header: '', propertyName: '', enabled: true });

export interface RequestOption {
  id: number;
  name?: string;
  internal?: boolean;
}

// The collection's requests as the select offers them.
export function requestOptions(list: unknown): RequestOption[] {
  return Array.isArray(list)
    ? list
        .filter((r) => typeof (r as RequestOption)?.id === 'number')
        .map((r) => ({
          id: (r as RequestOption).id,
          name: (r as RequestOption).name,
          internal: !!(r as RequestOption).internal,
        }))
    : [];
}

// How the drawer stores an edited request: the step's own (internal) request is updated in
// place; a shared one stays as it is and the step gets an internal copy in the same collection.
export type RequestSave = { kind: 'update' } | { kind: 'copy'; collectionId: number };

export function requestSave(request: { internal?: boolean }, collectionId: number): RequestSave {
  return request.internal ? { kind: 'update' } : { kind: 'copy', collectionId };
}

// The body of the internal copy: the edited record without the members the store assigns.
export function copyBody<R extends { id?: number; path?: string; updated?: string; internal?: boolean }>(record: R) {
  const { id: _id, path: _path, updated: _updated, ...rest } = record;
  return { ...rest, internal: true };
}
