#!/usr/bin/python3
"""Checks the strict layer's model of the description and the composite's slots: 33 slots in
member order supplying 208 operations, 364 response writers (129 JSON, 71 empty 200, one 500,
163 {"error": text}), the sixteen responses that the Kafka Connect, broker management and
Tarantool areas write themselves, the body kinds and the inline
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
    scenario_strict_handler nodes_handler ksql_handler connect_handler user_handler
    tarantool_handler nats_handler favorites_handler rabbit_handler
    kafka_topics_handler info_handler'''.split()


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
                         [6, 6, 2, 4, 2, 3, 3, 4, 5, 3, 3, 3, 3, 6, 4, 6, 5, 6, 1, 2, 7, 1, 10, 4,
                          13, 12, 13, 17, 16, 4, 24, 9, 1])
        self.assertEqual(len(self.owner), 208)
        served = collections.Counter(o.served for o in self.ops if o.name in self.owner)
        self.assertEqual(served, {'strict': 206, 'area': 2})
        by_name = {o.name: o for o in self.ops}
        self.assertEqual(by_name['GetScenariosMonitoring'].served, 'area')
        self.assertEqual(by_name['ImportScenario'].served, 'area')
        self.assertEqual(sum(1 for o in self.ops if o.served in ('unimplemented', 'shadowed')), 48)

    def test_writers(self):
        kinds = collections.Counter()
        writers = collections.Counter()
        for o in self.ctx['ops']:
            for v in o['variants']:
                json = v['kind'] if v['kind'] == 'error' else v['kind'] != 'empty'
                kinds[(v['status'], json)] += 1
                writers[v.get('writer')] += 1
        self.assertEqual(kinds, {(200, True): 127, (201, True): 2, (200, False): 71,
                                 (500, False): 1, (400, 'error'): 65, (404, 'error'): 15,
                                 (409, 'error'): 1, (500, 'error'): 82})
        # The records of the user, Tarantool, NATS, favorites, RabbitMQ, Kafka topics, broker
        # management and service information areas go through the context's writer, the others'
        # through the strict layer's own; empty answers have none.
        self.assertEqual(writers, {'WriteJson': 63, 'WriteAreaJson': 66, 'WriteErrorAnswer': 163,
                                   None: 72})
        with_writers = {o['name'] for o in self.ctx['ops'] if o['variants']}
        self.assertEqual(len(with_writers), 204)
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
        self.assertEqual(self.by_name['GetAllActions']['body']['go'], '"[]models.ShortUserDto"')
        self.assertEqual(self.by_name['DeleteLeases']['body']['value_type'],
                         'std::vector<std::int64_t>')
        self.assertEqual(self.by_name['AddAvatar']['body']['type'],
                         'std::shared_ptr<http::MultipartReader>')
        inline = {t['name']: t for t in self.ctx['inline_types']}
        self.assertEqual(inline['UpdateQueueJSONRequestBody']['target'],
                         'std::map<std::string, std::string>')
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
