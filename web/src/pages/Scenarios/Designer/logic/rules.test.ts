import { describe, expect, it } from 'vitest';
import { referenceValue, spreadGlobalError, upsertGlobalError } from './globalErrors';
import { History, historyKey } from './history';
import { NODE_ID_PATTERN, newGroupId, newNodeId } from './ids';
import type { Graph, NodeData, StartVariable } from './model';
import { newNodeData } from './nodeTypes';
import { nextVariableName, validateVariables } from './startVariables';
import { validateNode } from './validation';

const keys = (d: NodeData) => validateNode(d).map((m) => m.key.replace('scenarioDesigner.validation.', ''));

describe('node validation', () => {
  it.each<[string, NodeData, string[]]>([
    ['a new send step', newNodeData('SEND_MESSAGE', 'x'), ['templateRequired']],
    ['a new SQL step', newNodeData('SEND_SQL', 'x'), ['connectionRequired', 'sqlRequired']],
    ['a timer left empty', { ...newNodeData('TIMER', 'x'), duration: '' }, ['durationRequired']],
    ['a timer of 26 characters', { type: 'TIMER', duration: 'P'.padEnd(26, '1') }, ['maxLength']],
    ['a timer of 25 characters', { type: 'TIMER', duration: 'P10Y10M10W10DT10H10M1000S' }, []],
    ['a new script', newNodeData('SCRIPT', 'x'), ['scriptRequired']],
    ['a new REST step', newNodeData('REST', 'x'), ['collectionRequired', 'requestRequired']],
    ['a new sub-scenario', newNodeData('SUB_SCENARIO', 'x'), ['scenarioRequired']],
    [
      'a new listener',
      newNodeData('READ_MESSAGE', 'x'),
      ['brokerRequired', 'brokerTypeRequired', 'headerRegexRequired'],
    ],
    [
      'a Redis listener with stream and group',
      {
        type: 'READ_MESSAGE',
        headerRegex: '.*',
        queueSelector: { brokerName: 'r', brokerType: 'REDIS', streamName: 's', groupName: 'g' },
      },
      [],
    ],
    [
      'a Redis listener without its group (reported as the queue)',
      {
        type: 'READ_MESSAGE',
        headerRegex: '.*',
        queueSelector: { brokerName: 'r', brokerType: 'REDIS', streamName: 's', queueName: 'q' },
      },
      ['queueRequired'],
    ],
    [
      'an Artemis listener',
      { type: 'READ_MESSAGE', headerRegex: '.*', queueSelector: { brokerName: 'a', brokerType: 'ARTEMIS' } },
      ['addressRequired', 'queueRequired'],
    ],
    [
      'a Kafka listener',
      {
        type: 'READ_MESSAGE',
        headerRegex: '.*',
        queueSelector: { brokerName: 'k', brokerType: 'KAFKA', queueName: 'q' },
      },
      ['topicRequired'],
    ],
    [
      'a NATS listener',
      { type: 'READ_MESSAGE', headerRegex: '.*', queueSelector: { brokerName: 'n', brokerType: 'NATS' } },
      ['streamRequired'],
    ],
    ['a gateway', { type: 'PARALLEL_GATEWAY' }, []],
    ['a pause written in a short form', { type: 'TIMER', duration: '2s' }, []],
    ['a pause in the ISO form', { type: 'TIMER', duration: 'PT2S' }, []],
    ['a pause the engine cannot read', { type: 'TIMER', duration: '2 sec' }, ['durationInvalid']],
    ['a pause shown in capitals from a short form', { type: 'TIMER', duration: '2S' }, []],
    ['a script with a readable time limit', { type: 'SCRIPT', script: 'x', timeout: '1m' }, []],
    ['a script with an unreadable time limit', { type: 'SCRIPT', script: 'x', timeout: 'soon' }, ['timeoutInvalid']],
  ])('%s', (_what, data, expected) => {
    expect(keys(data)).toEqual(expected);
  });

  it('names the length in the long-timer message', () => {
    expect(validateNode({ type: 'TIMER', duration: 'x'.repeat(30) })[0].values).toEqual({ length: 25 });
  });
});

describe('undo and redo', () => {
  const g = (i: number): Graph => ({ nodes: [], edges: [{ id: String(i), source: 'a', target: 'b' }] });
  it('holds 100 snapshots, dropping the oldest, and a new snapshot empties redo', () => {
    const h = new History();
    for (let i = 1; i <= 101; i++) h.take(g(i));
    expect(h.past.length).toBe(100);
    expect(h.past[0]).toEqual(g(2));
    expect(h.undo(g(200))).toEqual(g(101));
    expect(h.redo(g(101))).toEqual(g(200));
    expect(h.undo(g(200))).toEqual(g(101));
    expect(h.canRedo).toBe(true);
    h.take(g(300));
    expect(h.canRedo).toBe(false);
    h.clear();
    expect([h.canUndo, h.undo(g(1))]).toEqual([false, undefined]);
  });

  it.each([
    [{ key: 'z', ctrlKey: true, metaKey: false, shiftKey: false }, 'undo'],
    [{ key: 'я', ctrlKey: false, metaKey: true, shiftKey: false }, 'undo'],
    [{ key: 'Z', ctrlKey: true, metaKey: false, shiftKey: true }, 'redo'],
    [{ key: 'Я', ctrlKey: true, metaKey: false, shiftKey: true }, 'redo'],
    [{ key: 'z', ctrlKey: false, metaKey: false, shiftKey: false }, null],
    [{ key: 'y', ctrlKey: true, metaKey: false, shiftKey: false }, null],
  ])('key %o is %s', (e, what) => expect(historyKey(e)).toBe(what));
});

describe('identifiers', () => {
  it('draws version-4 ids starting with a letter, and numbered group ids', () => {
    const ids = Array.from({ length: 200 }, newNodeId);
    for (const id of ids) expect(id).toMatch(NODE_ID_PATTERN);
    expect(new Set(ids).size).toBe(200);
    expect(newGroupId()).toMatch(/^SUB_PROCESS_\d{1,4}$/);
  });

  it('shares an edited global error with every connection that names it', () => {
    const ref = { label: 'Net', value: 'net' };
    const edges = [
      { id: 'a', source: 'x', target: 'y', data: { refToGlobalVariable: ref, code: 'old', script: 's' } },
      { id: 'b', source: 'x', target: 'z', data: { refToGlobalVariable: ref } },
      { id: 'c', source: 'y', target: 'z', data: { code: 'own' } },
    ];
    const edited = { refToGlobalVariable: ref, code: 'E1', message: 'm', variableCode: 'vc', variableMessage: '' };
    const out = spreadGlobalError(edges, edited);
    expect(out.map((e) => e.data)).toEqual([
      {
        refToGlobalVariable: ref,
        code: 'E1',
        message: 'm',
        variableCode: 'vc',
        variableMessage: undefined,
        script: 's',
      },
      { refToGlobalVariable: ref, code: 'E1', message: 'm', variableCode: 'vc', variableMessage: undefined },
      { code: 'own' },
    ]);
    const list = upsertGlobalError([{ refToGlobalVariable: ref, code: 'old' }], edited);
    expect(list).toEqual([edited]);
    expect(upsertGlobalError(list, { refToGlobalVariable: { label: 'B', value: 'b' } })).toHaveLength(2);
  });

  it('turns a typed reference into its value', () => {
    expect(referenceValue('Ошибка Сети-1 (HTTP)')).toBe('1http');
    expect(referenceValue('Net_Error 2')).toBe('net_error2');
  });
});

describe('start variables', () => {
  const v = (name: string, type: StartVariable['type'], value: unknown): StartVariable => ({ name, type, value });
  it('names a new variable with the smallest free number', () => {
    expect(nextVariableName([])).toBe('variable-1');
    expect(nextVariableName([v('variable-1', 'STRING', 'a'), v('variable-3', 'STRING', 'a')])).toBe('variable-2');
  });

  it.each<[string, StartVariable[], unknown[]]>([
    [
      'a valid list',
      [
        v('a', 'STRING', 'x'),
        v('b', 'BOOLEAN', false),
        v('c', 'NUMBER', 0),
        v('d', 'PARAM', 'key'),
        v('e', 'OBJECT', [v('f', 'NUMBER', 2)]),
      ],
      [],
    ],
    ['a missing name', [v(' ', 'STRING', 'x')], [{ kind: 'name', index: 0 }]],
    ['an unknown type', [v('a', 'DATE' as never, 'x')], [{ kind: 'type', index: 0 }]],
    [
      'an empty text and parameter',
      [v('a', 'STRING', ''), v('b', 'PARAM', undefined)],
      [
        { kind: 'value', index: 0 },
        { kind: 'value', index: 1 },
      ],
    ],
    ['a number as text', [v('a', 'NUMBER', 'abc')], [{ kind: 'value', index: 0 }]],
    ['an object inside an object', [v('a', 'OBJECT', [v('b', 'OBJECT', [])])], [{ kind: 'value', index: 0 }]],
    [
      'repeated names, trimmed',
      [v('a', 'STRING', 'x'), v(' a ', 'STRING', 'y'), v('b', 'STRING', 'z'), v('b', 'STRING', 'z')],
      [{ kind: 'duplicates', names: ['a', 'b'] }],
    ],
  ])('%s', (_what, list, problems) => expect(validateVariables(list)).toEqual(problems));
});
