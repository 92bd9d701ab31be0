// The editor's beautify button: one formatter per language. Formatters load on first use.
import { formatJsonWithPlaceholders } from '../../../lib/utils/placeholders';
import type { EditorLanguage } from './editorLogic';

export type SqlDialect = 'sql' | 'postgresql' | 'mysql' | 'sqlite' | 'plsql' | 'tsql' | string;

const PRETTIER_STYLE = {
  printWidth: 80,
  tabWidth: 2,
  singleQuote: true,
  semi: true,
  trailingComma: 'es5' as const,
  bracketSpacing: true,
  arrowParens: 'avoid' as const,
  endOfLine: 'lf' as const,
};

export function looksLikeXml(text: string): boolean {
  const t = text.trim();
  return (
    t.startsWith('<?xml') ||
    (/^<[A-Za-z_][\w.-]*(:[\w.-]+)?[\s>/]/.test(t) && !/^<(!doctype\s+html|html)[\s>]/i.test(t))
  );
}

async function formatXml(text: string): Promise<string> {
  const { default: xmlFormat } = await import('xml-formatter');
  return xmlFormat(text, { indentation: '  ', collapseContent: true, lineSeparator: '\n' });
}

// Line ends as line feeds, whitespace-only lines emptied, three or more breaks made two, trimmed.
export function tidyJava(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/^[ \t]+$/gm, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

// Formats the text; throws when the formatter fails (the caller then runs the editor's own
// document formatter). JSON that does not parse is returned unchanged.
export async function beautify(text: string, language: EditorLanguage, dialect: SqlDialect = 'sql'): Promise<string> {
  switch (language) {
    case 'json':
      try {
        return formatJsonWithPlaceholders(text);
      } catch (error) {
        console.warn(`Formatting failed for ${language}, returning original code:`, error);
        return text;
      }
    case 'javascript': {
      const [prettier, babel, estree] = await Promise.all([
        import('prettier/standalone'),
        import('prettier/plugins/babel'),
        import('prettier/plugins/estree'),
      ]);
      return prettier.format(text, { ...PRETTIER_STYLE, parser: 'babel', plugins: [babel, estree] });
    }
    case 'html': {
      if (looksLikeXml(text)) return formatXml(text);
      const [prettier, html] = await Promise.all([import('prettier/standalone'), import('prettier/plugins/html')]);
      return prettier.format(text, { ...PRETTIER_STYLE, parser: 'html', plugins: [html] });
    }
    case 'xml':
      return formatXml(text);
    case 'sql': {
      const { format } = await import('sql-formatter');
      return format(text, { language: dialect as never, tabWidth: 2 });
    }
    case 'java': {
      const [prettier, java] = await Promise.all([import('prettier/standalone'), import('prettier-plugin-java')]);
      const plugin = (java as { default?: unknown }).default ?? java;
      return tidyJava(await prettier.format(text, { ...PRETTIER_STYLE, parser: 'java', plugins: [plugin as never] }));
    }
    default:
      return text;
  }
}
