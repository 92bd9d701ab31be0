// The SQL step's rules: the editor's dialect from the connection's address, what counts as a
// query, and the mapping rows a run's result columns give.

export interface MappingRow {
  enabled: boolean;
  propertyName: string;
  columnName?: string;
  columnType?: string;
}

export interface SqlResult {
  error?: string;
  meta?: { columnName?: string; columnType?: string }[];
  rows?: Record<string, unknown>[];
  pageCount?: number;
  totalRows?: number;
}

// The SQL dialect is the part of the address between its first and second ":"
// ("jdbc:postgresql://host/db" gives "postgresql"); an address without one gives plain SQL.
export function dialectOf(url: string | null | undefined): string {
  const parts = (url ?? '').split(':');
  return parts.length > 2 && parts[1].trim() ? parts[1].trim().toLowerCase() : 'sql';
}

// A query reads rows: "select", blanks, something, blanks and the word "from", in any case.
export function isQuery(sql: string | null | undefined): boolean {
  return /select\s+[\s\S]+?\s+from\b/i.test(sql ?? '');
}

// One row per result column, switched off and not yet named.
export function mappingFromMeta(meta: SqlResult['meta']): MappingRow[] {
  return (meta ?? []).map((m) => ({
    enabled: false,
    propertyName: '',
    columnName: m.columnName,
    columnType: m.columnType,
  }));
}

// The stored mapping rows, as the step holds them (a missing list is empty).
export function storedMapping(value: unknown): MappingRow[] {
  return Array.isArray(value)
    ? value.map((r) => ({
        enabled: !!(r as MappingRow).enabled,
        propertyName: (r as MappingRow).propertyName ?? '',
        columnName: (r as MappingRow).columnName,
        columnType: (r as MappingRow).columnType,
      }))
    : [];
}

// The SQL drawer's form: the text, the mapping rows and the context variable.
export interface SqlForm {
  sql: string;
  bindingRules: MappingRow[];
  resultProperty: string;
}

export function formOf(data: Record<string, unknown>): SqlForm {
  return {
    sql: typeof data.sql === 'string' ? data.sql : '',
    bindingRules: storedMapping(data.bindingRules),
    resultProperty: typeof data.resultProperty === 'string' ? data.resultProperty : '',
  };
}

// Editing the text away from the stored one empties the mapping rows.
export function editSql(form: SqlForm, stored: SqlForm, sql: string): SqlForm {
  return { ...form, sql, bindingRules: sql === stored.sql ? form.bindingRules : [] };
}

// What "Сохранить" writes into the step; an empty context variable is none.
export function patchOf(form: SqlForm): { sql: string; bindingRules: MappingRow[]; resultProperty: string | null } {
  return {
    sql: form.sql.trim(),
    bindingRules: form.bindingRules.map((r) => ({ ...r, propertyName: r.propertyName.trim() })),
    resultProperty: form.resultProperty.trim() || null,
  };
}
