#!/usr/bin/python3
"""Checks the operations of the API description against what the route table must carry: 386
operations with their methods, 581 path and 449 query parameters, the Params records, how each
route is answered, which bindings store the scope list, the body kinds and response variants, and
the order of registration. Also checks that broken operations are refused.

Usage: routes_test.py <api-dir>
"""

import collections
import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import description  # noqa: E402
import routes  # noqa: E402

API_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', 'api')

WITHOUT_SCOPES = set('''
    GetImage UploadParamFile DeleteActiveConnector GetActiveConnectorConfig SetActiveConnectorConfig
    ResetActiveConnectorOffsets SetActiveConnectorState GetActiveConnectorTasks
    RestartActiveConnectorTask GetTopicConsumerGroups GetTopicMessages GetAllTopicMessages
    ImportMessages GetAllSubjects DeleteSubject ResetSubjectConfig GetSubjectConfig
    CustomizeSubjectConfig GetAllSchemasVersions CreateSubjectVersion DeleteSubjectVersion
    GetSchemaForSubjectVersion CheckCompatibilityModesAgainst GetStructureForSubjectVersion
    GetQueries DeleteQuery PauseQuery ResumeQuery GetStreams GetTables'''.split())


def params(ops, where):
    return [p for o in ops for p in getattr(o, where)]


# The RabbitMQ area's texts for path values that are missing or malformed.
_BQ = 'brokerName and queueName are required'
_BE = 'brokerName and exchangeName are required'
RABBIT_INVALID = {
    **{(o, 'brokerName'): 'brokerName is required'
       for o in ('GetRabbitBrokerReview', 'GetRabbitBrokerConfig', 'GetRabbitAllConnections',
                 'GetAllRabbitConsumers', 'GetAllRabbitQueues', 'GetAllRabbitExchanges')},
    **{(o, p): _BQ for o in ('GetAllRabbitConsumersByQueueName', 'GetRabbitQueueOverview',
                             'GetRabbitQueueConfig', 'GetAllRabbitQueueBindings',
                             'DeleteRabbitQueue', 'ClearRabbitQueue', 'UnbindQueue')
       for p in ('brokerName', 'queueName')},
    **{(o, p): _BE for o in ('GetRabbitExchangeReview', 'GetRabbitExchangeConfig',
                             'GetRabbitExchangeAllBindings', 'GetRabbitExchangeBindings',
                             'CreateRabbitExchange', 'DeleteRabbitExchange')
       for p in ('brokerName', 'exchangeName')},
    **{(o, 'queueName'): _BQ
       for o in ('GetRabbitMessages', 'GetAllRabbitMessages', 'GetRabbitMessage')},
    **{('CloseRabbitConnection', p): 'brokerName and connectionName are required'
       for p in ('brokerName', 'connectionName')},
    **{('UnbindExchange', p): 'brokerName and source are required'
       for p in ('brokerName', 'source')},
    ('UnbindQueue', 'exchangeName'): 'exchangeName is required',
    ('UnbindExchange', 'destination'): 'destination is required',
    ('GetRabbitExchangeBindings', 'bindingType'): 'bindingType is required',
    ('CreateRabbitExchange', 'exchangeType'): 'exchangeType is required',
    ('GetRabbitMessage', 'id'): 'valid id is required',
}


class OperationsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desc = description.load(API_DIR)
        cls.ops = routes.operations(cls.desc)
        cls.by_name = {o.name: o for o in cls.ops}

    def test_totals(self):
        self.assertEqual(len(self.ops), 386)
        self.assertEqual(collections.Counter(o.method for o in self.ops),
                         {'GET': 171, 'POST': 97, 'DELETE': 64, 'PUT': 35, 'PATCH': 19})
        self.assertEqual(len(params(self.ops, 'path_params')), 581)
        query = params(self.ops, 'query_params')
        self.assertEqual(len(query), 456)
        self.assertEqual(sum(p.required for p in query), 26)
        self.assertEqual(sum(1 for o in self.ops if o.query_params), 140)
        self.assertEqual(len({(o.method, o.path) for o in self.ops}), 386)

    def test_totals_by_share_of_the_table(self):
        # (first row, last row): path parameters, query parameters, required ones, Params records.
        shares = {(1, 259): (443, 356, 11, 98), (260, 329): (62, 61, 9, 30),
                  (330, 386): (76, 39, 6, 12)}
        for (first, last), expected in shares.items():
            ops = self.ops[first - 1:last]
            query = params(ops, 'query_params')
            got = (len(params(ops, 'path_params')), len(query), sum(p.required for p in query),
                   sum(1 for o in ops if o.query_params))
            self.assertEqual(got, expected, (first, last))

    def test_served(self):
        self.assertEqual(collections.Counter(o.served for o in self.ops),
                         {'strict': 326, 'area': 12, 'unimplemented': 46, 'shadowed': 2})
        shadowed = {o.name: o.shadowed_by for o in self.ops if o.served == 'shadowed'}
        self.assertEqual(shadowed, {'CreateFaqQuestion': 'CreateFaqCategory',
                                    'GetRabbitChannel': 'GetAllRabbitChannelsByConnection'})
        for name in ['CreateFaqCategory', 'GetAllRabbitChannelsByConnection']:
            self.assertEqual(self.by_name[name].served, 'unimplemented')
        areas = collections.Counter(o.area for o in self.ops if o.served == 'strict')
        self.assertEqual(areas['etcd'], 27)
        self.assertEqual(areas['Redis'], 35)
        self.assertEqual(areas['Kafka Connect'] + areas['ksqlDB'], 25)
        # The areas' style and its texts for values that do not bind.
        self.assertEqual(collections.Counter(o.area for o in self.ops if o.style == 'area'),
                         {'user profile': 13, 'Tarantool': 17, 'NATS': 16, 'favorites': 4,
                          'REST client': 34, 'Artemis': 36, 'templates': 7,
                          'Kafka': 13, 'Schema Registry': 11, 'scenarios': 18,
                          'RabbitMQ': 24, 'Kafka topics': 9, 'broker management': 4,
                          'service information': 1, 'user parameters': 1})
        invalid = {(o.name, p.name): p.invalid for o in self.ops for p in o.path_params + o.query_params
                   if p.invalid}
        task = 'taskId must be a valid integer'
        copy = 'templateName, brokerName, queueName are required'
        self.assertEqual(invalid, {('GetMessage', 'id'): 'invalid message id',
                                   **{(o, 'id'): 'invalid id'
                                      for o in ('CopyTemplate', 'GetTemplate', 'DeleteTemplate',
                                                'ShareTemplate')},
                                   **{('CopyTemplate', p): copy
                                      for p in ('templateName', 'brokerName', 'queueName')},
                                   ('GetProfileByUserId', 'id'): 'invalid user id',
                                   ('UpdateProfileByUserId', 'id'): 'invalid user id',
                                   ('DeleteQueueTask', 'taskId'): task,
                                   ('AcknowledgeQueueTask', 'taskId'): task,
                                   ('BuryQueueTask', 'taskId'): task,
                                   ('GetNatsMessage', 'seq'): 'invalid seq',
                                   ('GetKafkaBrokerConfig', 'id'): 'invalid broker id',
                                   ('GetSerdes', 'use'): 'brokerName, topicName and use are required',
                                   **{(o, 'version'): 'invalid version'
                                      for o in ('GetSchemaForSubjectVersion', 'DeleteSubjectVersion',
                                                'CheckCompatibilityModesAgainst',
                                                'GetStructureForSubjectVersion')},
                                   **{(o, 'id'): 'invalid id'
                                      for o in ('CopyScenario', 'DeleteGroup', 'RenameGroup',
                                                'LaunchScenario', 'ShareScenario', 'StopScenario',
                                                'DeleteScenario', 'GetScenario', 'RenameScenario')},
                                   ('RenameGroup', 'groupName'): 'groupName is required',
                                   ('RenameScenario', 'scenarioName'): 'scenarioName is required',
                                   ('ShareScenario', 'shareResources'): 'shareResources is required',
                                   ('GetScenarioMonitoring', 'scenarioId'): 'invalid scenarioId',
                                   ('MoveScenario', 'scenarioId'): 'invalid scenarioId',
                                   ('MoveScenario', 'groupId'): 'invalid groupId',
                                   **RABBIT_INVALID,
                                   **{(o, 'id'): 'invalid id' for o in (
                                       'EnableBrokerById', 'DisableBrokerById',
                                       'DeleteBrokerById')},
                                   ('CloneTopic', 'newTopicName'):
                                       'brokerName, topicName, and newTopicName are required',
                                   **{(o, p): 'resourceName and type are required'
                                      for o in ('AddFavorite', 'DeleteFavorite', 'IsFavorite')
                                      for p in ('resourceName', 'type')},
                                   **{(o.name, p.name): f'invalid {p.name}' for o in self.ops
                                      if o.area == 'REST client'
                                      for p in o.path_params + o.query_params
                                      if p.schema.get('type') == 'integer'}})
        self.assertEqual(sum(1 for o in self.ops if o.area == 'REST client'
                             for p in o.path_params + o.query_params if p.invalid), 42)
        self.assertEqual(sorted(o.name for o in self.ops if o.body and o.body['invalid']),
                         ['AddRequest', 'AddRequestV1', 'CheckCompatibilityModesAgainst',
                          'CreateAddresses', 'CreateCollection', 'CreateNatsConsumer',
                          'CreateNatsStream', 'CreateQueueTask', 'CreateSpace',
                          'CreateSubjectVersion', 'CreateTarantoolQueue', 'CreateTopic',
                          'CustomizeSubjectConfig', 'ExecuteResponseRequest', 'ImportMessages',
                          'ImportScenario', 'ResetConsumerGroupOffsets', 'SaveResponse',
                          'SendCollection', 'SendMessage', 'SendNatsMessage', 'SendRequest',
                          'SendRequestMultiple', 'SendTopicMessages', 'ShareCollection',
                          'ShareScenario', 'ShareTemplate', 'UpdateAddress', 'UpdateBrokersOrder',
                          'UpdateCollection', 'UpdateNatsStream', 'UpdateProfileByUserId',
                          'UpdateQueue', 'UpdateRequest', 'UpdateResponse', 'UpdateScenario',
                          'UpdateSettings', 'UpdateTopic'])
        self.assertEqual({o.name: o.body['json_media'] for o in self.ops
                          if o.body and o.body['json_media']},
                         {'CreateNatsConsumer': True, 'CreateNatsStream': True,
                          'SendNatsMessage': True, 'UpdateNatsStream': True,
                          'ShareTemplate': 'application/json'})
        # Bodies read by the body binder, with its rules of media types.
        self.assertEqual([o.name for o in self.ops if o.body and o.body['bind']],
                         ['ResetConsumerGroupOffsets'])
        # Date-times the area reads from their text.
        texts = [(o.name, p.name) for o in self.ops for p in o.query_params
                 if p.schema.get('format') == 'date-time' and p.kind == 'string']
        self.assertEqual(texts, [('GetMessages', 'fromDate'), ('GetMessages', 'toDate'),
                                 ('GetAllMessages', 'fromDate'), ('GetAllMessages', 'toDate'),
                                 ('GetTopicMessages', 'fromDate'), ('GetTopicMessages', 'toDate'),
                                 ('GetNatsMessages', 'fromDate'), ('GetNatsMessages', 'toDate'),
                                 ('GetAllNatsMessages', 'fromDate'),
                                 ('GetAllNatsMessages', 'toDate'),
                                 ('GetRabbitMessages', 'fromDate'), ('GetRabbitMessages', 'toDate'),
                                 ('GetAllRabbitMessages', 'fromDate'),
                                 ('GetAllRabbitMessages', 'toDate')])
        # Integers and lists of integers the area reads from their texts (a list: every value's).
        texts = [(o.name, p.name, p.kind, p.item) for o in self.ops for p in o.query_params
                 if p.declared_type in ('integer', 'array') and p.kind != 'int'
                 and (p.kind == 'string' or p.item == ('string', None))
                 and (p.schema.get('items') or p.schema).get('type') == 'integer']
        self.assertEqual(texts, [('DeleteTopicMessages', 'partitions', 'array', ('string', None)),
                                 ('GetTopicMessages', 'fromOffset', 'string', None),
                                 ('GetTopicMessages', 'toOffset', 'string', None),
                                 ('GetTopicMessages', 'partitions', 'array', ('string', None)),
                                 ('GetScenarios', 'groupId', 'string', None),
                                 ('RenameScenario', 'groupId', 'string', None),
                                 ('AddScenario', 'groupId', 'string', None)])
        # Flags the area reads from their text ("true" and "1" are true, any other text false).
        flags = [(o.name, p.name) for o in self.ops for p in o.query_params
                 if p.schema.get('type') == 'boolean' and p.kind == 'string']
        self.assertEqual(collections.Counter(o.area for o in self.ops for p in o.query_params
                                             if (o.name, p.name) in flags),
                         {'Artemis': 19, 'REST client': 8, 'templates': 1, 'scenarios': 4,
                          'RabbitMQ': 13, 'Kafka topics': 2})
        self.assertEqual([f for f in flags if self.by_name[f[0]].area == 'REST client'],
                         [('GetCollections', 'onlyFavorites'),
                          ('DeleteCollection', 'forceDelete'),
                          ('GetFolderContent', 'showInternal'), ('DeleteFolder', 'forceDelete'),
                          ('GetRequests', 'showInternal'), ('AddRequest', 'internal'),
                          ('GetFolderContentV1', 'showInternal'), ('AddRequestV1', 'internal')])
        self.assertEqual([f for f in flags if self.by_name[f[0]].area == 'scenarios'],
                         [('GetScenarios', 'onlyFavorites'), ('UpdateScenario', 'force'),
                          ('DeleteGroup', 'force'), ('ShareScenario', 'shareResources')])
        # Documents the area encodes itself, members in an order of its own.
        encoded = sorted(o.name for o in self.ops for r in o.responses.values()
                         if (r or {}).get('x-vorn-encoded'))
        self.assertEqual(encoded, ['AddFolderDescription', 'CreateFolder', 'CreateFolderV1',
                                   'DuplicateFolder', 'ExportCollection', 'GetCollections',
                                   'GetFolderContent', 'GetFolderContentV1', 'GetRequestById',
                                   'GetUserParameters', 'MoveFolder', 'MoveFolderV1',
                                   'RenameFolder'])

    def test_scopes(self):
        self.assertEqual({o.name for o in self.ops if not o.scopes}, WITHOUT_SCOPES)
        shapes = collections.Counter()
        for o in self.ops:
            shape = (bool(o.path_params), bool(o.query_params))
            shapes[shape] += 1
            shapes[shape + (True,)] += o.scopes
        self.assertEqual(shapes, {
            (False, False): 40, (False, False, True): 38,
            (True, False): 206, (True, False, True): 188,
            (False, True): 21, (False, True, True): 21,
            (True, True): 119, (True, True, True): 109,
        })

    def test_order_and_spellings(self):
        self.assertEqual((self.ops[0].name, self.ops[0].method, self.ops[0].route),
                         ('GetActions', 'GET', '/core/actions'))
        self.assertEqual((self.ops[-1].name, self.ops[-1].route),
                         ('GetTheme', '/core/user/settings/theme'))
        rows = {o.name: i + 1 for i, o in enumerate(self.ops)}
        self.assertEqual([rows[n] for n in ['CreateFaqQuestion', 'CreateFaqCategory',
                                            'GetRabbitChannel', 'GetAllRabbitChannelsByConnection',
                                            'GetImage', 'UploadParamFile', 'GetCollections']],
                         [86, 90, 196, 197, 258, 259, 260])
        self.assertIn('DleteFaqCategory', self.by_name)
        self.assertEqual(self.by_name['KeepAliveLease'].route,
                         '/core/etcd/leases/:brokerName/:leaseId/keeaplive')
        self.assertEqual(self.by_name['GetImage'].route, '/core/resources/images/*')
        self.assertEqual(self.by_name['CreateRabbitExchange'].query_params[3].name,
                         'alternate-exchange')

    def test_parameter_types(self):
        def word(p):
            if p.kind == 'array':
                return 'list of ' + (p.item[1] if p.item[0] == 'enum' else p.item[0])
            return p.item if p.kind == 'enum' else p.kind
        path_kinds = collections.Counter(word(p) for p in params(self.ops, 'path_params'))
        self.assertEqual(path_kinds, {'string': 464, 'int': 111, 'RedisDataType': 2,
                                      'ExchangeBindingType': 1, 'ExchangeType': 1,
                                      'PublishMessageType': 1, 'RedisCommands': 1})
        get_messages = [(p.name, word(p), p.declared_format)
                        for p in self.by_name['GetRabbitMessages'].query_params]
        self.assertEqual(get_messages[-2:], [('fromSize', 'int', 'string'),
                                             ('toSize', 'int', 'string')])
        self.assertEqual([(p.name, word(p), p.declared_format)
                          for p in self.by_name['AddRedisKey'].query_params],
                         [('expiration', 'string', 'int64'), ('value', 'string', None)])
        history = self.by_name['GetScenarioHistory']
        self.assertEqual([word(p) for p in history.query_params],
                         ['int', 'int', 'ScenarioLaunchState', 'ScenarioLaunchType',
                          'ScenarioLaunchDateSearchType', 'datetime', 'datetime',
                          'ScenarioLaunchSortField', 'SortOrder'])
        self.assertEqual([(p.name, p.required) for p in self.by_name['CopyTemplate'].query_params],
                         [('templateName', True), ('brokerName', True), ('queueName', True),
                          ('brokerType', False), ('parent', False)])

    def test_bodies_and_responses(self):
        bodies = collections.Counter(o.body['kind'] for o in self.ops if o.body)
        self.assertEqual(bodies, {'json': 74, 'json-optional': 9, 'multipart': 6})
        self.assertEqual(self.by_name['GetAllActions'].body['kind'], 'json-optional')
        self.assertEqual(self.by_name['UpdateQueue'].body['schema'],
                         {'type': 'object', 'additionalProperties': {}})
        variants = collections.Counter()
        for o in self.ops:
            for status, r in o.responses.items():
                if status == 'default' or r.get('x-vorn-response-object'):
                    continue
                if r.get('x-vorn-no-variant'):
                    self.assertEqual(o.served, 'area', o.name)
                    continue
                json_body = 'application/json' in (r.get('content') or {})
                if routes.is_error_response(r):
                    json_body = 'error'
                variants[(status, json_body)] += 1
        self.assertEqual(variants, {('200', True): 212, ('201', True): 2, ('200', False): 99,
                                    ('500', False): 1, ('500', True): 1, ('400', 'error'): 141,
                                    ('403', 'error'): 32, ('404', 'error'): 56,
                                    ('409', 'error'): 33, ('500', 'error'): 172,
                                    ('503', 'error'): 1, ('4XX', 'error'): 25,
                                    ('5XX', 'error'): 25})
        self.assertEqual(list(self.by_name['GetQuery'].responses), ['200', '500'])
        for o in self.ops:
            # Only the operations that nothing implements have no 200 answer.
            self.assertEqual('default' in o.responses, o.served in ('unimplemented', 'shadowed'),
                             o.name)


class BrokenOperationsTest(unittest.TestCase):
    def load_with(self, part_text):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        shutil.copy(os.path.join(API_DIR, 'openapi.yaml'), tmp)
        shutil.copytree(os.path.join(API_DIR, 'components'), os.path.join(tmp, 'components'))
        os.makedirs(os.path.join(tmp, 'paths'))
        with open(os.path.join(tmp, 'paths', 'x.yaml'), 'w', encoding='utf-8') as f:
            f.write(part_text)
        return routes.operations(description.load(tmp))

    OP = '''
      x-vorn-served: unimplemented
      security: []
      responses: {default: {description: none}}'''

    def test_refusals(self):
        cases = {
            'do not match the path': f'''
paths:
  /core/a/{{b}}:
    get:
      operationId: A{self.OP}
      parameters: [{{name: c, in: path, required: true, schema: {{type: string}}}}]''',
            'used twice': f'''
paths:
  /core/a:
    get:
      operationId: A{self.OP}
    put:
      operationId: A{self.OP}''',
            'mark it shadowed': f'''
paths:
  /core/a/{{b}}:
    get:
      operationId: A{self.OP}
      parameters: [{{name: b, in: path, required: true, schema: {{type: string}}}}]
  /core/a/{{c}}:
    get:
      operationId: B{self.OP}
      parameters: [{{name: c, in: path, required: true, schema: {{type: string}}}}]''',
            'form style, exploded': f'''
paths:
  /core/a:
    get:
      operationId: A{self.OP}
      parameters: [{{name: q, in: query, explode: false, schema: {{type: string}}}}]''',
            'refers to enumerations only': f'''
paths:
  /core/a:
    get:
      operationId: A{self.OP}
      parameters:
        - {{name: q, in: query, schema: {{$ref: '#/components/schemas/ShortUserDto'}}}}''',
            'x-vorn-style is area': f'''
paths:
  /core/a:
    get:
      operationId: A{self.OP}
      x-vorn-style: areas''',
            'needs a 400 ErrorAnswer response': f'''
paths:
  /core/a/{{b}}:
    get:
      operationId: A{self.OP}
      parameters: [{{name: b, in: path, required: true, schema: {{type: integer}},
                     x-vorn-invalid: bad}}]''',
            'x-vorn-text goes on a query value': f'''
paths:
  /core/a/{{b}}:
    get:
      operationId: A{self.OP}
      parameters: [{{name: b, in: path, required: true, schema: {{type: integer}},
                     x-vorn-text: true}}]''',
            'x-vorn-encoded goes on a JSON response in the areas\' style': '''
paths:
  /core/a:
    get:
      operationId: A
      x-vorn-served: unimplemented
      security: []
      responses:
        '200': {description: ok, x-vorn-encoded: true,
                content: {application/json: {schema: {type: object}}}}''',
            'x-vorn-json-media is true or application/json': f'''
paths:
  /core/a:
    put:
      operationId: A{self.OP}
      requestBody:
        required: true
        x-vorn-invalid: bad
        x-vorn-json-media: text/json
        content: {{application/json: {{schema: {{type: string}}}}}}''',
            'x-vorn-bind goes with x-vorn-invalid': f'''
paths:
  /core/a:
    put:
      operationId: A{self.OP}
      requestBody:
        required: true
        x-vorn-bind: true
        content: {{application/json: {{schema: {{type: string}}}}}}''',
            'x-vorn-invalid goes on a JSON body': f'''
paths:
  /core/a:
    put:
      operationId: A{self.OP}
      requestBody:
        x-vorn-invalid: bad
        content: {{multipart/form-data: {{schema: {{type: object}}}}}}''',
        }
        for text, part in cases.items():
            with self.assertRaises(description.DescriptionError) as cm:
                self.load_with(part)
            self.assertIn(text, str(cm.exception))


if __name__ == '__main__':
    unittest.main()
