#!/usr/bin/python3
"""Checks the strict layer's model of the description and the composite's slots in member order
and the operations they supply, the response writers (JSON, documents an area encodes itself, empty
200, {"error": text}, some of a range of statuses), the responses that the Kafka Connect, broker
management, Tarantool, Kafka and scenario areas write themselves, the body kinds and the inline
bodies; and that a broken slot list is refused.

Usage: strict_test.py <api-dir>
"""

import collections
import os
import shutil
import sys
import tempfile
import unittest

import yaml

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cpp_strict  # noqa: E402
import description  # noqa: E402
import routes  # noqa: E402

API_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', 'api')

MEMBERS = '''notification_handler brokers_handler redis_broker_handler redis_key_handler
    redis_value_handler redis_stream_handler redis_group_handler redis_consumer_handler
    redis_message_handler redis_deque_handler redis_list_handler redis_map_handler
    redis_set_handler etcd_key_handler etcd_lease_handler etcd_role_handler etcd_user_handler
    etcd_watcher_handler feedback_handler actions_strict_handler credentials_handler sql_handler
    scenario_strict_handler scenario_handler nodes_handler ksql_handler connect_handler
    kafka_brokers_handler consumer_groups_handler kafka_messages_handler schema_registry_handler
    user_handler tarantool_handler nats_handler artemis_handler templates_handler params_handler
    favorites_handler
    rest_collections_handler rest_folders_handler rest_requests_handler
    rabbit_handler kafka_topics_handler info_handler'''.split()


class StrictModelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desc = description.load(API_DIR)
        cls.ops = routes.operations(cls.desc)
        cls.slots, cls.owner = cpp_strict.load_slots(API_DIR, cls.ops)
        cls.ctx = cpp_strict.StrictModel(cls.desc, cls.ops, cls.slots, cls.owner).context()
        cls.by_name = {o['name']: o for o in cls.ctx['ops']}

    def test_slots(self):
        self.assertEqual([s['member'] for s in self.slots], MEMBERS)
        self.assertEqual([len(s['operations']) for s in self.slots],
                         [6, 6, 2, 4, 2, 3, 3, 4, 5, 3, 3, 3, 3, 6, 4, 6, 5, 6, 1, 2, 7, 1, 8, 18,
                          4, 13, 12, 3, 5, 5, 11, 13, 17, 16, 36, 7, 1, 4, 7, 10, 17,
                          24, 9, 1])
        self.assertEqual(len(self.owner), 326)
        served = collections.Counter(o.served for o in self.ops if o.name in self.owner)
        self.assertEqual(served, {'strict': 326})
        self.assertEqual(sum(1 for o in self.ops if o.served in ('unimplemented', 'shadowed')), 48)

    def test_writers(self):
        kinds = collections.Counter()
        writers = collections.Counter()
        for o in self.ctx['ops']:
            for v in o['variants']:
                json = v['kind'] if v['kind'] in ('error', 'encoded') else v['kind'] != 'empty'
                kinds[(v['status'], json)] += 1
                writers[v.get('writer')] += 1
        self.assertEqual(kinds, {(200, True): 199, (201, True): 2, (200, 'encoded'): 13,
                                 (200, False): 99, (500, False): 1, (500, True): 1,
                                 (400, 'error'): 141, (403, 'error'): 32, (404, 'error'): 56,
                                 (409, 'error'): 33, (500, 'error'): 172, (503, 'error'): 1,
                                 ('4XX', True): 25, ('5XX', True): 25})
        # The records of the areas in the areas' style go through the context's writer, the others'
        # through the strict layer's own; empty answers and the documents an area encodes itself
        # have none.
        self.assertEqual(writers, {'WriteJson': 62, 'WriteAreaJson': 140, 'WriteErrorAnswer': 485,
                                   None: 113})
        # An {"error": text} answer of a range of statuses carries the status the area gives.
        ranges = [(v['name'], v['first']) for v in self.by_name['GetAllSubjects']['variants']
                  if v['kind'] == 'error_range']
        self.assertEqual(ranges, [('GetAllSubjects4XXJSONResponse', 400),
                                  ('GetAllSubjects5XXJSONResponse', 500)])
        with_writers = {o['name'] for o in self.ctx['ops'] if o['variants']}
        self.assertEqual(len(with_writers), 322)
        self.assertLessEqual(with_writers, set(self.owner))
        self.assertEqual(set(self.owner) - with_writers,
                         {'CreateActiveConnector', 'SetActiveConnectorConfig',
                          'GetActiveConnectorConfig', 'GetManagementBrokers'})
        self.assertEqual([v['name'] for v in self.by_name['GetTuples']['variants']],
                         ['GetTuples500JSONResponse'])
        get_query = [v['name'] for v in self.by_name['GetQuery']['variants']]
        self.assertEqual(get_query, ['GetQuery200JSONResponse', 'GetQuery500Response'])
        self.assertEqual(self.by_name['GetKafkaNodes']['variants'][0]['kind'], 'value')
        self.assertEqual(self.by_name['CopyBrokerById']['variants'][0]['base'], 'models::BrokerDto')
        fields = [f['name'] for f in self.by_name['GetQueries']['variants'][0]['fields']]
        self.assertEqual(fields, ['items', 'page_count', 'warnings'])
        self.assertEqual([(v['name'], v['kind']) for v in self.by_name['GetCollections']['variants']],
                         [('GetCollections200JSONResponse', 'encoded'),
                          ('GetCollections400JSONResponse', 'error'),
                          ('GetCollections500JSONResponse', 'error')])

        # A purge answers its partitions; its failure may name them too.
        purge = [(v['name'], [(f['name'], f['required']) for f in v['fields']])
                 for v in self.by_name['DeleteTopicMessages']['variants']]
        self.assertEqual(purge, [('DeleteTopicMessages200JSONResponse',
                                  [('partitions', True), ('status', True), ('topic_name', True)]),
                                 ('DeleteTopicMessages500JSONResponse',
                                  [('error', True), ('partitions', False)])])

    def test_error_answers_by_status(self):
        # More than two {"error": text} answers are chosen by status (OpErrorAnswer); two are
        # chosen between with api::EitherError.
        chosen = {o['name']: [v['status'] for v in o['errors']] for o in self.ctx['ops']
                  if o['errors']}
        self.assertEqual(len(chosen), 48)
        self.assertEqual(chosen['GetRequests'], [400, 403, 404, 409, 500])
        self.assertNotIn('GetCollections', chosen)
        self.assertNotIn('GetProfile', chosen)
        self.assertEqual({o['part'] for o in self.ctx['ops'] if o['errors']},
                         {'artemis', 'kafka', 'rabbitmq', 'rest', 'templates', 'user',
                          'workspace'})

    def test_nullable_members(self):
        nullable = {(o['name'], f['name']) for o in self.ctx['ops'] for v in o['variants']
                    for f in v.get('fields', []) if f['nullable']}
        self.assertEqual(nullable, {('GetRoles', 'items'), ('GetEtcdUsers', 'items'),
                                    ('GetRedisChildKeys', 'items'),
                                    ('GetAllRedisMessages', 'items')})

    def test_bodies(self):
        kinds = collections.Counter(o['body']['kind'] for o in self.ctx['ops'] if o['body'])
        self.assertEqual(sum(kinds.values()), 89)
        self.assertEqual(self.by_name['GetAllActions']['body']['step'], 'BindOptionalJson')
        self.assertEqual(self.by_name['UpdateSettings']['body']['step'], 'DecodeAreaBody')
        self.assertEqual(self.by_name['UpdateSettings']['body']['invalid'],
                         '"invalid request body"')
        self.assertEqual(self.by_name['UpdateSettings']['body']['media'], 'AreaMedia::kAny')
        self.assertEqual(self.by_name['SendNatsMessage']['body']['media'],
                         'AreaMedia::kJsonOnly')
        self.assertEqual(self.by_name['ShareTemplate']['body']['media'],
                         'AreaMedia::kApplicationJson')
        self.assertEqual(self.by_name['ResetConsumerGroupOffsets']['body']['media'],
                         'AreaMedia::kBinder')
        self.assertEqual(self.by_name['SendTopicMessages']['body']['value_type'], 'json::Value')
        self.assertEqual(self.by_name['GetAllActions']['body']['go'], '"[]models.ShortUserDto"')
        self.assertEqual(self.by_name['DeleteLeases']['body']['value_type'],
                         'std::vector<std::int64_t>')
        self.assertEqual(self.by_name['AddAvatar']['body']['type'],
                         'std::shared_ptr<http::MultipartReader>')
        inline = {t['name']: t for t in self.ctx['inline_types']}
        self.assertEqual(inline['UpdateQueueJSONRequestBody']['target'],
                         'std::map<std::string, json::Value>')
        self.assertEqual(inline['CreateActiveConnectorJSONRequestBody']['target'],
                         'std::map<std::string, json::Value>')
        self.assertEqual([f['name'] for f in inline['SetActiveConnectorStateJSONRequestBody']['fields']],
                         ['state'])


class BrokenSlotsTest(unittest.TestCase):
    def refused(self, edit):
        tmp = tempfile.mkdtemp()
        try:
            api = os.path.join(tmp, 'api')
            shutil.copytree(API_DIR, api)
            path = os.path.join(api, 'composite.yaml')
            with open(path, encoding='utf-8') as f:
                raw = yaml.safe_load(f)
            edit(raw['slots'])
            with open(path, 'w', encoding='utf-8') as f:
                yaml.safe_dump(raw, f)
            desc = description.load(api)
            with self.assertRaises(description.DescriptionError) as cm:
                cpp_strict.load_slots(api, routes.operations(desc))
            return str(cm.exception)
        finally:
            shutil.rmtree(tmp)

    def test_refusals(self):
        self.assertIn('no operation NoSuchOp',
                      self.refused(lambda s: s[0]['operations'].append('NoSuchOp')))
        self.assertIn('supplied by notification_handler already',
                      self.refused(lambda s: s[1]['operations'].append('GetNotifications')))
        self.assertIn('served unimplemented',
                      self.refused(lambda s: s[0]['operations'].append('GetFeature')))
        self.assertIn('GetActions: served strict, but no slot',
                      self.refused(lambda s: s[19]['operations'].remove('GetActions')))
        self.assertIn('named twice',
                      self.refused(lambda s: s.append(dict(s[0]))))


if __name__ == '__main__':
    unittest.main()
