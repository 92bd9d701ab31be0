#!/usr/bin/python3
"""Checks the API description against what the API must carry: the 94 enumerations with their
508 values, the seven unions with their members, "type" values and aliases, and the member order
of the union records. Also checks that the generator refuses broken descriptions.

Usage: description_test.py <api-dir>
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import apigen  # noqa: E402
import cpp_models  # noqa: E402
import description  # noqa: E402

API_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', 'api')

# Union: (from-sets-type, fixed members in order, [(member, record, values)]).
UNIONS = {
    'HttpAuthorization': (True, ['type'], [
        ('NoHttpAuthorization', 'HttpAuthorization', ['NO_AUTH']),
        ('BasicHttpAuthorization', 'BasicHttpAuthorization', ['BASIC']),
        ('BearerHttpAuthorization', 'BearerHttpAuthorization', ['BEARER']),
        ('AWSSignatureHttpAuthorization', 'AWSSignatureHttpAuthorization', ['AWS_SIGNATURE']),
    ]),
    'HttpBody': (True, ['type'], [
        ('EmptyHttpBody', 'HttpBody', ['NONE']),
        ('RawHttpBody', 'RawHttpBody', ['RAW']),
        ('FormDataHttpBody', 'FormDataHttpBody', ['FORM_DATA']),
        ('BinaryHttpBody', 'BinaryHttpBody', ['FILE']),
        ('FormURLEncodedHttpBody', 'FormURLEncodedHttpBody', ['FORM_URLENCODED']),
        ('GraphQlHttpBody', 'HttpBody', ['GRAPH_QL']),
    ]),
    'FormData': (True, ['description', 'enabled', 'key', 'type'], [
        ('TextFormData', 'TextFormData', ['TEXT']),
        ('FileFormData', 'FileFormData', ['FILE']),
    ]),
    'Storable': (True, ['path', 'type'], [
        ('HttpRequestDto', 'HttpRequestDto', ['REQUEST']),
        ('FolderDto', 'FolderDto', ['FOLDER']),
        ('HttpRequestResponseDto', 'HttpRequestResponseDto', ['RESPONSE']),
    ]),
    'ParamValueDto': (True, ['type'], [
        ('StringParamValueDto', 'StringParamValueDto', ['STRING']),
        ('DefaultParamValueDto', 'StringParamValueDto', ['DEFAULT']),
        ('RandomStringParamValueDto', 'RandomStringParamValueDto', ['RANDOM_STRING']),
        ('RandomLongParamValueDto', 'RandomLongParamValueDto', ['RANDOM_LONG']),
        ('RandomUuidParamValueDto', 'ParamValueDto', ['RANDOM_UUID']),
        ('RandomDateParamValueDto', 'RandomTimeParamValueDto', ['RANDOM_DATE']),
        ('RandomDateTimeParamValueDto', 'RandomTimeParamValueDto', ['RANDOM_DATE_TIME']),
        ('RandomTimeParamValueDto', 'RandomTimeParamValueDto', ['RANDOM_TIME']),
        ('RandomNumericParamValueDto', 'RandomNumericParamValueDto', ['RANDOM_NUMERIC']),
        ('RandomRegexpParamValueDto', 'StringParamValueDto', ['RANDOM_REGEXP']),
        ('CurrentDateParamValueDto', 'StringParamValueDto', ['CURRENT_DATE']),
        ('CurrentDateTimeParamValueDto', 'StringParamValueDto', ['CURRENT_DATE_TIME']),
        ('ExcelParamValueDto', 'ExcelParamValueDto', ['EXCEL']),
        ('RestParamValueDto', 'RestParamValueDto', ['REST']),
        ('DictionaryParamValueDto', 'DictionaryParamValueDto', ['RANDOM_DICTIONARY']),
    ]),
    'TaskPropertiesDto': (True, ['hasErrorEvent', 'type'], [
        ('SendMessagePropertiesDto', 'SendMessagePropertiesDto', ['SEND_MESSAGE']),
        ('PausePropertiesDto', 'PausePropertiesDto', ['TIMER']),
        ('ReadMessagePropertiesDto', 'ReadMessagePropertiesDto', ['READ_MESSAGE']),
        ('SendSqlPropertiesDto', 'SendSqlPropertiesDto', ['SEND_SQL']),
        ('ScriptPropertiesDto', 'ScriptPropertiesDto', ['SCRIPT']),
        ('RestPropertiesDto', 'RestPropertiesDto', ['REST']),
        ('SubScenarioPropertiesDto', 'SubScenarioPropertiesDto', ['SUB_SCENARIO']),
        ('SubProcessPropertiesDto', 'TaskPropertiesDto', ['SUB_PROCESS']),
    ]),
    'TaskPropertiesV1Dto': (False, ['conditions', 'hasErrorEvent', 'type'], [
        ('SendMessagePropertiesV1Dto', 'SendMessagePropertiesV1Dto', ['SEND_MESSAGE']),
        ('PausePropertiesV1Dto', 'PausePropertiesV1Dto', ['PAUSE', 'TIMER']),
        ('ReadMessagePropertiesV1Dto', 'ReadMessagePropertiesV1Dto', ['READ_MESSAGE']),
        ('SendSqlPropertiesV1Dto', 'SendSqlPropertiesV1Dto', ['SEND_SQL']),
        ('ScriptPropertiesV1Dto', 'ScriptPropertiesV1Dto', ['SCRIPT']),
        ('RestPropertiesV1Dto', 'RestPropertiesV1Dto', ['REST']),
        ('SubScenarioPropertiesV1Dto', 'SubScenarioPropertiesV1Dto', ['SUB_SCENARIO']),
        ('SubProcessPropertiesV1Dto', 'TaskPropertiesV1Dto', ['SUB_PROCESS']),
    ]),
}

# Variant records: fixed members in declared order ("*" marks the required ones).
VARIANT_RECORDS = {
    'BasicHttpAuthorization': 'password type* username',
    'BearerHttpAuthorization': 'token type*',
    'AWSSignatureHttpAuthorization': 'SessionToken accessKey region secretKey serviceName type*',
    'RawHttpBody': 'content type*',
    'FormDataHttpBody': 'data type*',
    'BinaryHttpBody': 'file type*',
    'FormURLEncodedHttpBody': 'params type*',
    'TextFormData': 'description enabled key type* value',
    'FileFormData': 'description enabled key type* value',
    'FolderDto': 'collection created description id name path type* updated',
    'HttpRequestDto': 'author authorization body hasSavedResponses headers httpParams id internal '
                      'method name params path scripts settings type* updated url',
    'HttpRequestResponseDto': 'id name path request response type*',
    'StringParamValueDto': 'type* value',
    'RandomStringParamValueDto': 'length type*',
    'RandomLongParamValueDto': 'from to type*',
    'RandomTimeParamValueDto': 'format from to type*',
    'RandomNumericParamValueDto': 'precision scale type*',
    'ExcelParamValueDto': 'condition headers index path sheet subType type*',
    'RestParamValueDto': 'collectionId jsonPath requestId type*',
    'DictionaryParamValueDto': 'dictionary type*',
    'SendMessagePropertiesDto': 'hasErrorEvent templateHeaderId type*',
    'SendMessagePropertiesV1Dto': 'conditions hasErrorEvent templateHeaderId type*',
    'PausePropertiesDto': 'duration hasErrorEvent type*',
    'PausePropertiesV1Dto': 'conditions duration hasErrorEvent type*',
    'ReadMessagePropertiesDto': 'bindingRules hasErrorEvent headerRegex queueSelector '
                                'seekDeepInMinutes seekDirection timeout type*',
    'ReadMessagePropertiesV1Dto': 'bindingRules conditions hasErrorEvent headerRegex queueSelector '
                                  'seekDeepInMinutes seekDirection timeout type*',
    'SendSqlPropertiesDto': 'bindingRules connectionCredentialsId hasErrorEvent resultProperty sql '
                            'timeout type*',
    'SendSqlPropertiesV1Dto': 'bindingRules conditions connectionCredentialsId hasErrorEvent '
                              'resultProperty sql timeout type*',
    'ScriptPropertiesDto': 'hasErrorEvent outputParam script type*',
    'ScriptPropertiesV1Dto': 'conditions hasErrorEvent outputParam script type*',
    'RestPropertiesDto': 'bindingRules collectionId hasErrorEvent headersBindingRules requestId '
                         'type*',
    'RestPropertiesV1Dto': 'bindingRules collectionId conditions hasErrorEvent headersBindingRules '
                           'requestId type*',
    'SubScenarioPropertiesDto': 'hasErrorEvent inputVariables outputVariables scenarioId type*',
    'SubScenarioPropertiesV1Dto': 'conditions hasErrorEvent inputVariables outputVariables '
                                  'scenarioId type*',
}


def members(s):
    return ' '.join(p.name + ('*' if p.required else '') for p in s.props)


class DescriptionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desc = description.load(API_DIR)

    def test_enumerations(self):
        with open(os.path.join(HERE, 'testdata', 'enumerations.json'), encoding='utf-8') as f:
            expected = json.load(f)
        self.assertEqual(len(expected), 94)
        self.assertEqual(sum(len(v) for v in expected.values()), 508)
        got = {e.name: e.values for e in self.desc.enums()}
        self.assertEqual(sorted(got), sorted(expected))
        for name, values in expected.items():
            self.assertEqual(sorted(got[name], key=str.encode), values, name)
        self.assertEqual(self.desc.schemas['SerdeUsage'].package, 'api')
        others = [e.name for e in self.desc.enums() if e.package != 'models']
        self.assertEqual(others, ['SerdeUsage'])

    def test_unions(self):
        unions = {s.name: s for s in self.desc.schemas.values() if s.is_union}
        self.assertEqual(sorted(unions), sorted(UNIONS))
        for name, (sets, fixed, expected) in UNIONS.items():
            u = unions[name]
            self.assertEqual(u.union['from_sets_type'], sets, name)
            self.assertEqual([p.name for p in u.props], fixed, name)
            got = [(m, self.desc.resolve(m).name, vals) for m, vals in u.union['members']]
            self.assertEqual(got, expected, name)
            for member, record, _ in expected:
                s = self.desc.schemas[member]
                if record != member:
                    self.assertEqual(s.kind, 'alias', member)
                elif record != name:
                    self.assertEqual(s.union_member_of, name, member)

    def test_variant_records(self):
        for name, expected in VARIANT_RECORDS.items():
            self.assertEqual(members(self.desc.schemas[name]), expected, name)

    def test_texts_are_self_contained(self):
        # Descriptions and comments are copied into generated headers and the web client: they
        # explain the API in its own words and point at no numbered sections of other documents.
        pointer = re.compile(r'\bParts?\s+\d+\.\d+')
        found = []
        for root, _, files in os.walk(API_DIR):
            for name in sorted(files):
                if not name.endswith('.yaml'):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding='utf-8') as f:
                    text = f.read()
                for m in pointer.finditer(text):
                    line = text.count('\n', 0, m.start()) + 1
                    found.append(f'{os.path.relpath(path, API_DIR)}:{line}: {m.group(0)}')
        self.assertEqual(found, [])

    def test_plain_records_have_no_raw_json(self):
        for name in ['HttpHeader', 'HttpFile', 'HttpParam', 'TaskConditionsDto', 'QueueSelectorDto',
                     'DataBindingRuleDto', 'HeaderBindingRuleDto', 'ShortUserDto', 'Param']:
            self.assertFalse(self.desc.schemas[name].carries_raw, name)


    def test_nullable_members(self):
        # The members written as null when unset; every other optional member is left out.
        nullable = {(s.name, p.name) for s in self.desc.schemas.values() for p in s.props
                    if p.nullable}
        self.assertEqual(nullable, {('KsqlResourceDescriptionDto', 'constrains')})
        # The writer puts null for the unset nullable member and leaves the others out.
        ctx = cpp_models.Model(self.desc).part_context('kafka')
        text = apigen.environment().get_template('part.cpp.j2').render(**ctx)
        writer = text[text.index('const KsqlResourceDescriptionDto& v) {'):]
        writer = writer[:writer.index('\n}\n')]
        self.assertIn('  if (v.constrains) {\n    w.Key("constrains");\n'
                      '    VORN_TRY(ToJson(w, *v.constrains));\n  } else {\n'
                      '    w.Key("constrains");\n    w.Null();\n  }\n', writer)
        self.assertEqual(writer.count('w.Null()'), 1)


class BrokenDescriptionTest(unittest.TestCase):
    def load_with(self, part_text):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        os.makedirs(os.path.join(tmp, 'components'))
        shutil.copy(os.path.join(API_DIR, 'openapi.yaml'), tmp)
        with open(os.path.join(tmp, 'components', 'x.yaml'), 'w', encoding='utf-8') as f:
            f.write(part_text)
        return description.load(tmp)

    def test_refusals(self):
        cases = {
            'unresolved reference': '''
components:
  schemas:
    A: {type: object, properties: {b: {$ref: '#/components/schemas/Missing'}}}''',
            'required members not declared': '''
components:
  schemas:
    A: {type: object, required: [b], properties: {a: {type: string}}}''',
            'repeated value': '''
components:
  schemas:
    E: {type: string, enum: [A, A]}''',
            'non-member': '''
components:
  schemas:
    T: {type: string, enum: [A]}
    U:
      type: object
      required: [type]
      properties: {type: {$ref: '#/components/schemas/T'}}
      oneOf: [{$ref: '#/components/schemas/V'}]
      discriminator: {propertyName: type, mapping: {A: '#/components/schemas/W'}}
      x-vorn-union: {from-sets-type: true}
    V: {type: object, required: [type], properties: {type: {$ref: '#/components/schemas/T'}},
        x-vorn-union-member: U}
    W: {type: object}''',
            'a required member is never unset': '''
components:
  schemas:
    A: {type: object, required: [b], properties: {b: {type: string, nullable: true}}}''',
            'none is nullable': '''
components:
  schemas:
    T: {type: string, enum: [A]}
    U:
      type: object
      required: [type]
      properties: {type: {$ref: '#/components/schemas/T'}, b: {type: string, nullable: true}}
      oneOf: [{$ref: '#/components/schemas/U'}]
      discriminator: {propertyName: type, mapping: {A: '#/components/schemas/U'}}
      x-vorn-union: {from-sets-type: true}''',
        }
        for text, part in cases.items():
            with self.assertRaises(description.DescriptionError) as cm:
                self.load_with(part)
            self.assertIn(text, str(cm.exception))


if __name__ == '__main__':
    unittest.main()
