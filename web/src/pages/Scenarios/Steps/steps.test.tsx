import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CodeEditorProps } from '../../../components/common/CodeEditor/CodeEditor';
import type { DocNode, NodeType } from '../Designer/logic/model';
import { loadStepContents, stepContents, stepTypesOf } from './index';
import { ScriptContent } from './Script/ScriptContent';
import { SubScenarioContent } from './SubScenario/SubScenarioContent';
import { mapOf, rowsOf } from './SubScenario/variables';
import { fakeBackend, renderStep } from './testing/stepHarness';
import { TimerContent } from './Timer/TimerContent';

// Monaco does not run in the test document: a text area stands in for the code editor.
vi.mock('../../../components/common/CodeEditor/CodeEditor', () => ({
  CodeEditor: (props: CodeEditorProps) => (
    <textarea
      aria-label="code"
      readOnly={props.readOnly}
      value={String(props.value ?? props.initialValue ?? '')}
      onChange={(e) => props.onChange?.(e.target.value)}
    />
  ),
}));

afterEach(() => vi.unstubAllGlobals());

const node = (type: NodeType, children?: DocNode[]): DocNode => ({ uuid: type, type, children });
const button = (name: string) => screen.getByRole('button', { name: new RegExp(name) });

describe('step contents', () => {
  it('are registered for their types', async () => {
    const loaded = await loadStepContents(['TIMER', 'SCRIPT', 'SUB_SCENARIO']);
    expect(loaded.map((r) => (r.status === 'fulfilled' ? r.value.default : r.reason))).toEqual([
      TimerContent,
      ScriptContent,
      SubScenarioContent,
    ]);
  });
  it('show in a card once their code has arrived', async () => {
    renderStep(stepContents.TIMER, { type: 'TIMER', duration: '2s' });
    expect(((await screen.findByLabelText('Длительность')) as HTMLInputElement).value).toBe('2s');
  });
  it.each([
    ['no document', undefined, []],
    ['gateways and sub-processes hold no step code', [node('PARALLEL_GATEWAY'), node('SUB_PROCESS')], []],
    ['each type once, in the order met', [node('TIMER'), node('SCRIPT'), node('TIMER')], ['TIMER', 'SCRIPT']],
    [
      'the steps inside a sub-process',
      [node('TIMER'), node('SUB_PROCESS', [node('REST'), node('SUB_PROCESS', [node('SEND_SQL')])])],
      ['TIMER', 'REST', 'SEND_SQL'],
    ],
  ])('a document names the types it holds: %s', (_what, nodes, types) => {
    expect(stepTypesOf(nodes)).toEqual(types);
  });
});

describe('timer', () => {
  it('shows its placeholder', () => {
    renderStep(TimerContent, { type: 'TIMER', duration: null });
    expect((screen.getByLabelText('Длительность') as HTMLInputElement).placeholder).toBe('2s, 500ms, 1m, PT1H');
  });
  it.each([
    ['the ISO form in small letters', 'p00dt00h00m05s', 'P00DT00H00M05S', 'P00DT00H00M05S'],
    ['a short form in capitals', '2S', '2s', '2s'],
    ['a short form', '500ms', '500ms', '500ms'],
    ['a text that is no duration', 'soon', 'soon', undefined],
  ])('%s is shown as typed in the stored form and stored only when it reads', (_what, typed, shown, stored) => {
    const step = renderStep(TimerContent, { type: 'TIMER', duration: null });
    const field = screen.getByLabelText('Длительность') as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(shown);
    expect(screen.queryByTestId('duration-invalid') !== null).toBe(stored === undefined);
    expect(step.update).not.toHaveBeenCalled();
    fireEvent.blur(field);
    if (stored === undefined) expect(step.update).not.toHaveBeenCalled();
    else expect(step.update).toHaveBeenCalledWith({ duration: stored });
  });
});

describe('script', () => {
  it('saves the edited script, and not while a rule finds something in it', async () => {
    const step = renderStep(ScriptContent, { type: 'SCRIPT', script: 'println 1' });
    expect(screen.getByTestId('editor-preview').textContent).toBe('println 1');
    fireEvent.click(button('Редактировать скрипт'));
    const editor = await screen.findByLabelText('code');
    fireEvent.change(editor, { target: { value: 'def r = Runtime.getRuntime()\nr.exec("ls")' } });
    const save = () => screen.getByRole('button', { name: 'Сохранить' }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    expect(screen.getByRole('alert').textContent).toContain('Использование Runtime.getRuntime() запрещено');
    fireEvent.change(editor, { target: { value: 'execution.setVariable("a", 1)\nprintln a' } });
    expect(save().disabled).toBe(false);
    fireEvent.click(save());
    expect(step.update).toHaveBeenCalledWith({ script: 'execution.setVariable("a", 1)\nprintln a' });
    await waitFor(() =>
      expect(screen.getByTestId('editor-preview').textContent).toBe('execution.setVariable("a", 1) println a'),
    );
  });
});

describe('sub-scenario', () => {
  it('maps variable rows both ways: blank keys dropped, missing values empty', () => {
    expect(rowsOf({ a: 'x', b: null })).toEqual([
      { from: 'a', to: 'x' },
      { from: 'b', to: '' },
    ]);
    expect(mapOf([{ from: ' a ', to: ' x ' }, { from: '  ', to: 'lost' }, { from: 'b' }])).toEqual({ a: 'x', b: '' });
    expect(rowsOf(null)).toEqual([]);
  });

  it('names the stored scenario, stores the chosen one and its variables', async () => {
    const backend = fakeBackend({
      'GET /core/scenarios': (c) => ({
        items: [
          { id: 1, name: c.query.get('search') ? `found ${c.query.get('search')}` : 'first' },
          { id: 2, name: 'second' },
        ],
        pageCount: 1,
      }),
      'GET /core/scenarios/7': () => ({ id: 7, name: 'stored one' }),
    });
    const step = renderStep(SubScenarioContent, {
      type: 'SUB_SCENARIO',
      scenarioId: 7,
      inputVariables: { orderId: 'id' },
      outputVariables: null,
    });
    expect(await screen.findByText('stored one')).toBeTruthy();
    expect(backend.of('GET', '/core/scenarios')[0].query.get('perPage')).toBe('10');

    fireEvent.mouseDown(screen.getByLabelText('Выберите сценарий'));
    fireEvent.click(await screen.findByText('second'));
    expect(step.update).toHaveBeenCalledWith({ scenarioId: 2 });

    fireEvent.click(button('Редактировать переменные'));
    const rows = await screen.findAllByTestId('inline-row');
    expect((within(rows[0]).getByLabelText('Переменная сценария 1') as HTMLInputElement).value).toBe('orderId');
    const reset = () => screen.getByRole('button', { name: 'Сбросить' }) as HTMLButtonElement;
    expect(reset().disabled).toBe(true);
    fireEvent.click(screen.getByRole('tab', { name: 'Выходящие переменные' }));
    const output = () => screen.getByRole('tabpanel', { name: 'Выходящие переменные' });
    fireEvent.click(within(output()).getByRole('button', { name: /Добавить/ }));
    fireEvent.change(within(output()).getByLabelText('Переменная подсценария 1'), { target: { value: 'result' } });
    expect(reset().disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    expect(step.update).toHaveBeenLastCalledWith({
      inputVariables: { orderId: 'id' },
      outputVariables: { result: '' },
    });
  });
});
