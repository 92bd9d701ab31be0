import { describe, expect, it } from 'vitest';
import i18n from '../../../lib/i18n';
import { checkScript, scriptError } from './scriptRules';

const brief = (script: string) => checkScript(script).map((f) => [f.rule, f.line, f.column, f.endColumn]);

describe('script rules', () => {
  it('finds exec through Runtime.getRuntime() three times, each marked to its "("', () => {
    const line = '  def p = Runtime.getRuntime().exec("ls")';
    expect(brief(`println 1\n${line}`)).toEqual([
      ['exec()', 2, 32, 37],
      ['Runtime.getRuntime().exec()', 2, 11, 37],
      ['Runtime.getRuntime()', 2, 11, 30],
    ]);
  });

  it('marks a forbidden import over its whole line with the package message', () => {
    const findings = checkScript('import java.io.File\nimport static java.nio.file.Files.*\nimport java.iox.Y');
    expect(findings.map((f) => [f.rule, f.kind, f.line, f.column, f.endColumn])).toEqual([
      ['java.io', 'package', 1, 1, 20],
      ['java.nio', 'package', 2, 1, 36],
    ]);
    expect(findings[0].message).toBe('Использование пакета java.io запрещено');
  });

  it.each([
    ['EXEC ("x")', 'exec()'],
    ['x.Evaluate(y)', 'evaluate()'],
    ['Eval.me("1")', 'Eval'],
    ['new  processbuilder("a")', 'new ProcessBuilder()'],
    ['this.class.classLoader', '.classLoader'],
    ['obj.metaClass.x = 1', '.metaClass'],
    ['Class.forName("a.B")', 'Class.forName()'],
    ['GroovyClassLoader.x', 'GroovyClassLoader.*'],
    ['conn.createStatement()', 'createStatement()'],
    ['System.exit(1)', 'System.exit()'],
  ])('finds %s as %s, ignoring case and blanks before "("', (script, rule) => {
    expect(checkScript(script).map((f) => f.rule)).toContain(rule);
  });

  it.each([
    'def executed = 1',
    'executeLater()',
    'def medieval(x) { x }',
    'println "classLoader"',
    'def x = "java.io"',
    'myEval.x()',
  ])('leaves %s alone', (script) => {
    expect(checkScript(script)).toEqual([]);
  });

  it('reports every occurrence and names the method, use or package in the message', () => {
    const findings = checkScript('eval(a); eval(b)\nnew GroovyShell()');
    expect(findings.map((f) => [f.rule, f.column])).toEqual([
      ['eval()', 1],
      ['eval()', 10],
      ['GroovyShell', 5],
      ['new GroovyShell()', 1],
    ]);
    expect(findings[0].message).toBe('Использование метода eval() запрещено');
    expect(findings[2].message).toBe('Использование GroovyShell запрещено');
    expect(scriptError('eval(a)')).toBe('Использование метода eval() запрещено');
    expect(scriptError('println "ok"')).toBeUndefined();
  });

  it('speaks the interface language', async () => {
    await i18n.changeLanguage('en');
    try {
      expect(scriptError('import javax.sql.DataSource')).toBe('Using the package javax.sql is forbidden');
    } finally {
      await i18n.changeLanguage('ru');
    }
  });
});
