import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../../lib/i18n';
import { choose, mount } from '../Steps/stepForms/fakeBackend';
import { EdgeDrawer } from './EdgeDrawer';
import type { CanvasEdge, EdgeData, GlobalError } from './logic/model';

vi.mock('../../../components/common/CodeEditor/CodeEditor', async () => ({
  CodeEditor: (await import('../Steps/stepForms/fakeBackend')).FakeCodeEditor,
}));

const netFail: GlobalError = {
  refToGlobalVariable: { label: 'Net Fail', value: 'NET_FAIL' },
  title: 'NET_FAIL',
  code: 'E42',
  message: 'нет сети',
};
const timeout: GlobalError = {
  refToGlobalVariable: { label: 'Timeout', value: 'TIMEOUT' },
  title: 'TIMEOUT',
  code: 'T1',
  message: 'долго',
  variableCode: 'tCode',
  variableMessage: 'tText',
};

const errorEdge = (data: EdgeData): CanvasEdge => ({
  id: 'a_b',
  source: 'a',
  target: 'b',
  sourceHandle: 'ERROR_BOUNDARY_EVENT',
  data,
});

function open(data: EdgeData) {
  const onSave = vi.fn();
  mount(
    <EdgeDrawer
      edge={errorEdge(data)}
      tab="error"
      globalErrors={[netFail, timeout]}
      readOnly={false}
      onClose={() => {}}
      onSave={onSave}
    />,
  );
  return onSave;
}

const field = (label: string) => (screen.getByRole('textbox', { name: label }) as HTMLInputElement).value;
const fields = () => ['Код', 'Сообщение', 'Переменная кода', 'Переменная сообщения'].map(field);

describe('error connection drawer', () => {
  it('shows the named global error, the connection filling what the error leaves unset', () => {
    open({ refToGlobalVariable: netFail.refToGlobalVariable, code: 'old', variableCode: 'eCode' });
    expect(fields()).toEqual(['E42', 'нет сети', 'eCode', '']);
  });

  it('a chosen global error brings its values; "Не задана" takes the fields away', async () => {
    const onSave = open({ refToGlobalVariable: netFail.refToGlobalVariable, code: 'E42', message: 'нет сети' });
    await choose('Ссылка на глобальную переменную', 'Timeout');
    expect(fields()).toEqual(['T1', 'долго', 'tCode', 'tText']);
    fireEvent.change(screen.getByRole('textbox', { name: 'Сообщение' }), { target: { value: 'очень долго' } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    expect(onSave).toHaveBeenLastCalledWith(
      'a_b',
      {
        refToGlobalVariable: timeout.refToGlobalVariable,
        name: 'TIMEOUT',
        code: 'T1',
        message: 'очень долго',
        variableCode: 'tCode',
        variableMessage: 'tText',
      },
      { ...timeout, message: 'очень долго' },
    );

    await choose('Ссылка на глобальную переменную', 'Не задана');
    expect(screen.queryByRole('textbox', { name: 'Код' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    expect(onSave).toHaveBeenLastCalledWith('a_b', {}, undefined);
  });
});
