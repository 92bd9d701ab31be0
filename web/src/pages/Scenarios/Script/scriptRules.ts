// The rules every scenario script is checked against before it can be saved: calls and packages
// that would reach outside the script's sandbox (processes, class loading, reflection, files,
// network, SQL) are forbidden.
import i18n from '../../../lib/i18n';

// Which message a finding is reported with.
export type ScriptRuleKind = 'method' | 'use' | 'package';

export interface ScriptRule {
  // The rule's name as the message shows it ("exec()", "ProcessBuilder", "java.io").
  name: string;
  kind: ScriptRuleKind;
  pattern: RegExp;
}

export interface ScriptFinding {
  rule: string;
  kind: ScriptRuleKind;
  // Line and column of the finding's start, both from 1 (the editor's positions).
  line: number;
  column: number;
  // The column just after the marked text.
  endColumn: number;
  message: string;
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A called name: the name (its parts separated by "." or "()." as written), blanks, "(".
const call = (name: string, kind: ScriptRuleKind = 'use'): ScriptRule => {
  const bare = name.replace(/\(\)$/, '');
  const body = bare.startsWith('new ') ? `new\\s+${escape(bare.slice(4))}` : escape(bare);
  return { name, kind, pattern: new RegExp(`(?<![\\w$])${body}\\s*\\(`, 'gi') };
};
// A name used in any way.
const use = (name: string): ScriptRule => ({
  name,
  kind: 'use',
  pattern: new RegExp(`(?<![\\w$])${escape(name)}(?![\\w$])`, 'gi'),
});
// A name followed by "." (a member of it).
const member = (name: string, display = name): ScriptRule => ({
  name: display,
  kind: 'use',
  pattern: new RegExp(`(?<![\\w$])${escape(name)}\\s*\\.`, 'gi'),
});
// A member access ".name".
const access = (name: string): ScriptRule => ({
  name,
  kind: 'use',
  pattern: new RegExp(`${escape(name)}(?![\\w$])`, 'gi'),
});

export const CALL_RULES: ScriptRule[] = [
  call('execute()', 'method'),
  call('exec()', 'method'),
  call('evaluate()', 'method'),
  call('eval()', 'method'),
  call('Runtime.getRuntime().exec()'),
  call('System.exec()'),
  use('ProcessBuilder'),
  call('new ProcessBuilder()'),
  use('GroovyShell'),
  call('new GroovyShell()'),
  use('GroovyScriptEngine'),
  call('new GroovyScriptEngine()'),
  member('Eval'),
  call('Runtime.getRuntime()'),
  call('System.exit()'),
  call('System.gc()'),
  call('System.setProperty()'),
  call('Class.forName()'),
  access('.classLoader'),
  call('getClassLoader()', 'method'),
  use('GroovyClassLoader'),
  call('new GroovyClassLoader()'),
  member('GroovyClassLoader', 'GroovyClassLoader.*'),
  call('invokeMethod()', 'method'),
  access('.metaClass'),
  call('createStatement()', 'method'),
  call('executeQuery()', 'method'),
  call('executeUpdate()', 'method'),
  call('new Statement()'),
  call('new PreparedStatement()'),
  call('new CallableStatement()'),
];

export const FORBIDDEN_PACKAGES = [
  'java.io',
  'java.nio',
  'java.net',
  'java.lang.System',
  'java.lang.Runtime',
  'java.lang.ProcessBuilder',
  'java.util.concurrent',
  'groovy.util.Eval',
  'groovy.lang.GroovyShell',
  'javax.script',
  'java.lang.reflect',
  'java.lang.instrument',
  'java.sql',
  'javax.sql',
  'groovy.lang.GroovyClassLoader',
];

// "import", optionally "static", the package, then nothing more of its name but further ".name"
// or ".*" parts.
const IMPORT_RULES: ScriptRule[] = FORBIDDEN_PACKAGES.map((name) => ({
  name,
  kind: 'package',
  pattern: new RegExp(`^\\s*import\\s+(?:static\\s+)?${escape(name)}(?:\\s*\\.\\s*(?:[\\w$]+|\\*))*(?![\\w$])`, 'i'),
}));

export type Translate = (key: string, values: Record<string, string>) => string;

const defaultTranslate: Translate = (key, values) => i18n.t(key, values);

export function findingMessage(kind: ScriptRuleKind, name: string, t: Translate = defaultTranslate): string {
  if (kind === 'method') return t('scenarioScript.rules.method', { method: name });
  if (kind === 'package') return t('scenarioScript.rules.package', { package: name });
  return t('scenarioScript.rules.use', { name });
}

// Every finding of the script, line by line; within a line the calls in the list's order (each
// with all its occurrences, left to right), then the imports.
export function checkScript(script: string | null | undefined, t: Translate = defaultTranslate): ScriptFinding[] {
  if (!script) return [];
  const findings: ScriptFinding[] = [];
  script.split(/\r\n|\r|\n/).forEach((text, index) => {
    const line = index + 1;
    for (const rule of CALL_RULES) {
      for (const m of text.matchAll(rule.pattern)) {
        const column = m.index + 1;
        const length = m[0].length > 0 ? m[0].length : 8;
        findings.push({
          rule: rule.name,
          kind: rule.kind,
          line,
          column,
          endColumn: column + length,
          message: findingMessage(rule.kind, rule.name, t),
        });
      }
    }
    for (const rule of IMPORT_RULES) {
      if (!rule.pattern.test(text)) continue;
      findings.push({
        rule: rule.name,
        kind: rule.kind,
        line,
        column: 1,
        endColumn: text.length + 1,
        message: findingMessage(rule.kind, rule.name, t),
      });
    }
  });
  return findings;
}

// The first finding's message: the error of a form field that holds a script.
export function scriptError(script: string | null | undefined, t?: Translate): string | undefined {
  return checkScript(script, t)[0]?.message;
}
