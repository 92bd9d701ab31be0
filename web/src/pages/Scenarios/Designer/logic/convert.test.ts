import { describe, expect, it } from 'vitest';
import { canvasToDocument, documentToCanvas } from './convert';
import type { ScenarioDocument } from './model';

// A document as the designer writes it: a sub-process with two children and their edge, an
// exclusive gateway with a conditioned edge, an error connection naming a global error, a timeout
// connection, and a parallel gateway.
const doc: ScenarioDocument = {
  nodes: [
    {
      uuid: 'sp',
      type: 'SUB_PROCESS',
      name: 'Подпроцесс',
      description: null,
      iterations: 1,
      properties: { type: 'SUB_PROCESS', hasErrorEvent: false },
      position: { x: 400, y: 0 },
      sourceRefs: ['gw_sp'],
      targetRefs: [],
      dimension: { width: 600, height: 450 },
      children: [
        {
          uuid: 'c1',
          type: 'SCRIPT',
          name: 'Groovy скрипт',
          description: null,
          iterations: 1,
          properties: { type: 'SCRIPT', hasErrorEvent: false, script: 'x = 1' },
          position: { x: 20, y: 30 },
          sourceRefs: [],
          targetRefs: ['c1_c2'],
          parentId: 'sp',
        },
        {
          uuid: 'c2',
          type: 'TIMER',
          name: 'Пауза',
          description: 'wait',
          iterations: 1,
          properties: { type: 'TIMER', hasErrorEvent: false, duration: 'PT1S' },
          position: { x: 300, y: 30 },
          sourceRefs: ['c1_c2'],
          targetRefs: [],
          parentId: 'sp',
        },
      ],
      edges: [
        {
          id: 'c1_c2',
          sourceRef: 'c1',
          targetRef: 'c2',
          type: 'DEFAULT',
          script: { script: 'log()', format: 'groovy' },
        },
      ],
    },
    {
      uuid: 'a',
      type: 'SEND_MESSAGE',
      name: 'Отправка сообщения',
      description: null,
      timeout: 'PT10S',
      iterations: 3,
      properties: { type: 'SEND_MESSAGE', hasErrorEvent: true, templateHeaderId: 7 },
      position: { x: 0, y: 0 },
      sourceRefs: [],
      targetRefs: ['a_gw', 'a_b', 'a_p'],
    },
    {
      uuid: 'gw',
      type: 'EXCLUSIVE_GATEWAY',
      name: 'Исключающий шлюз',
      properties: null,
      position: { x: 200, y: 0 },
      sourceRefs: ['a_gw'],
      targetRefs: ['gw_sp'],
    },
    {
      uuid: 'b',
      type: 'REST',
      name: 'REST',
      description: null,
      iterations: 1,
      properties: {
        type: 'REST',
        hasErrorEvent: false,
        collectionId: 1,
        requestId: 2,
        bindingRules: null,
        headersBindingRules: [],
      },
      position: { x: 200, y: 200 },
      sourceRefs: ['a_b'],
      targetRefs: [],
    },
    {
      uuid: 'p',
      type: 'PARALLEL_GATEWAY',
      name: 'Параллельный шлюз',
      properties: null,
      position: { x: 200, y: 400 },
      sourceRefs: ['a_p'],
      targetRefs: [],
    },
  ],
  edges: [
    { id: 'a_gw', sourceRef: 'a', targetRef: 'gw', type: 'DEFAULT' },
    { id: 'gw_sp', sourceRef: 'gw', targetRef: 'sp', type: 'GATEWAY', conditionExpression: '${x > 1}' },
    {
      id: 'a_b',
      sourceRef: 'boundary_ev_a_b',
      targetRef: 'b',
      type: 'ERROR_BOUNDARY_EVENT',
      script: { script: 'e()', format: 'groovy' },
    },
    { id: 'a_p', sourceRef: 'boundary_ev_a_p', targetRef: 'p', type: 'TIMER_EVENT' },
  ],
  boundaryEvents: [
    {
      id: 'boundary_ev_a_b',
      name: 'boundary_ev_a_b',
      attachedRef: 'a',
      targetRef: 'a_b',
      type: 'ERROR',
      errorDefinition: {
        id: 'error_ev_def_a_b',
        errorCodeVariable: 'code',
        errorMessageVariable: 'msg',
        errorRef: 'boom',
      },
    },
    { id: 'boundary_ev_a_p', name: 'boundary_ev_a_p', attachedRef: 'a', targetRef: 'a_p', type: 'TIMER' },
  ],
  errors: [{ id: 'boom', name: 'boom', errorCode: 'E1', errorMessage: 'it broke' }],
};

describe('document and canvas', () => {
  it('a loaded document saved unchanged is the same document', () => {
    const loaded = documentToCanvas(doc);
    expect(canvasToDocument(loaded, loaded.globalErrors)).toEqual(doc);
  });

  it('puts children into their frame, boundary connections onto their node, and the global error aside', () => {
    const { nodes, edges, globalErrors } = documentToCanvas(doc);
    expect(nodes.map((n) => [n.id, n.parentId, n.extent])).toEqual([
      ['sp', undefined, undefined],
      ['c1', 'sp', 'parent'],
      ['c2', 'sp', 'parent'],
      ['a', undefined, undefined],
      ['gw', undefined, undefined],
      ['b', undefined, undefined],
      ['p', undefined, undefined],
    ]);
    const sp = nodes[0];
    expect([sp.width, sp.height, sp.data.hasErrorEvent]).toEqual([600, 450, false]);
    // Task data carries its properties spread beside the common fields.
    expect(nodes[3].data).toMatchObject({ templateHeaderId: 7, hasErrorEvent: true, timeout: 'PT10S', iterations: 3 });
    const byId = Object.fromEntries(edges.map((e) => [e.id, e]));
    expect(byId.a_b).toMatchObject({
      source: 'a',
      sourceHandle: 'ERROR_BOUNDARY_EVENT',
      data: { script: 'e()', code: 'E1', refToGlobalVariable: { value: 'boom' } },
    });
    expect(byId.a_p).toMatchObject({ source: 'a', sourceHandle: 'TIMER_EVENT' });
    expect(byId.gw_sp).toMatchObject({ sourceHandle: 'GATEWAY', data: { conditionExpression: '${x > 1}' } });
    expect(byId.c1_c2.data).toEqual({ script: 'log()' });
    expect(globalErrors).toEqual([
      {
        refToGlobalVariable: { label: 'boom', value: 'boom' },
        title: 'boom',
        code: 'E1',
        message: 'it broke',
        variableCode: 'code',
        variableMessage: 'msg',
      },
    ]);
  });

  it('loads nothing as an empty canvas and defaults a missing position and repeat count', () => {
    expect(documentToCanvas(null)).toEqual({ nodes: [], edges: [], globalErrors: [] });
    const { nodes } = documentToCanvas({ nodes: [{ uuid: 'x', type: 'SCRIPT', properties: { type: 'SCRIPT' } }] });
    expect(nodes[0].position).toEqual({ x: 0, y: 0 });
    expect(nodes[0].data.iterations).toBe(1);
  });

  it('writes an error connection without a known global error without a definition, and only named selectors', () => {
    const loaded = documentToCanvas(doc);
    const out = canvasToDocument(loaded, []);
    expect(out.errors).toEqual([]);
    expect(out.boundaryEvents?.find((b) => b.type === 'ERROR')?.errorDefinition).toBeUndefined();
    const listener = {
      nodes: [
        {
          id: 'r',
          type: 'READ_MESSAGE',
          position: { x: 0, y: 0 },
          data: { type: 'READ_MESSAGE' as const, queueSelector: { brokerName: null, brokerType: null } },
        },
      ],
      edges: [],
    };
    expect(canvasToDocument(listener, []).nodes![0].properties).not.toHaveProperty('queueSelector');
  });
});
