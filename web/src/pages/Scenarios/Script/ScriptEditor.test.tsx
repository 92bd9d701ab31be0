import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../../lib/i18n';
import type { CodeEditorProps } from '../../../components/common/CodeEditor/CodeEditor';
import { ScriptEditor } from './ScriptEditor';

// Monaco does not run in the test document: a text area stands in for it and shows the marks it
// was given.
vi.mock('../../../components/common/CodeEditor/CodeEditor', () => ({
  CodeEditor: (props: CodeEditorProps) => (
    <div>
      <textarea
        aria-label="code"
        data-language={props.language}
        value={String(props.value ?? '')}
        onChange={(e) => props.onChange?.(e.target.value)}
      />
      <output aria-label="marks">{JSON.stringify(props.schemaErrors ?? [])}</output>
    </div>
  ),
}));

describe('script editor', () => {
  it('marks the findings of the edited script and tells its owner whenever they change', () => {
    const onFindings = vi.fn();
    const onChange = vi.fn();
    render(<ScriptEditor value={'println "a"'} onChange={onChange} onFindings={onFindings} />);
    expect(screen.getByLabelText('code').getAttribute('data-language')).toBe('javascript');
    expect(screen.getByTestId('script-language').textContent).toContain('JavaScript');
    expect(onFindings).toHaveBeenLastCalledWith([]);

    fireEvent.change(screen.getByLabelText('code'), { target: { value: 'println "a"\nx = eval(y)' } });
    expect(onChange).toHaveBeenLastCalledWith('println "a"\nx = eval(y)');
    expect(JSON.parse(screen.getByLabelText('marks').textContent ?? '')).toEqual([
      { line: 2, column: 5, endColumn: 10, message: 'Использование метода eval() запрещено' },
    ]);
    expect(onFindings).toHaveBeenLastCalledWith([expect.objectContaining({ rule: 'eval()', line: 2 })]);
    expect(screen.getByRole('alert').textContent).toBe('Использование метода eval() запрещено');

    const calls = onFindings.mock.calls.length;
    fireEvent.change(screen.getByLabelText('code'), { target: { value: 'println "b"\nx = eval(y)' } });
    expect(onFindings.mock.calls.length).toBe(calls);
    fireEvent.change(screen.getByLabelText('code'), { target: { value: 'println "b"' } });
    expect(onFindings).toHaveBeenLastCalledWith([]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('follows a new value from its owner', () => {
    const { rerender } = render(<ScriptEditor value="a = 1" />);
    rerender(<ScriptEditor value="System.gc()" />);
    expect((screen.getByLabelText('code') as HTMLTextAreaElement).value).toBe('System.gc()');
    expect(screen.getByRole('alert').textContent).toBe('Использование System.gc() запрещено');
  });
});
