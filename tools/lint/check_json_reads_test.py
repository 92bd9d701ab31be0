#!/usr/bin/python3
"""Checks check_json_reads.py on planted calls, then the repository against its list.

Usage: check_json_reads_test.py [<repository-root>]
"""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check_json_reads  # noqa: E402

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, '..', '..')


class UnboundedCallsTest(unittest.TestCase):
    def test_planted_calls(self):
        cases = [
            # (source, the lines of its unbounded reads)
            ('auto v = json::Parse(body);', [1]),
            ('auto v = json::ParseAnswer(body);', []),
            ('VORN_TRY(json::Decode(body, names, "[]string"));', [1]),
            ('VORN_TRY(json::Decode(body, names, "[]string",\n  nullptr, json::AnswerOptions()));',
             []),
            ('json::ParseOptions o = json::AnswerOptions();\no.allow_trailing = true;\n'
             'return json::Parse(body, nullptr, o);', []),
            ('json::ParseOptions o;\nreturn json::Parse(body, nullptr, o);', [2]),
            ('auto d = jsonpath::ParseDocument(f(body));', [1]),
            ('auto d = jsonpath::ParseDocument(body, json::AnswerOptions());', []),
        ]
        for source, lines in cases:
            self.assertEqual(check_json_reads.unbounded_calls(source), lines, source)

    def test_the_list_is_exact(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'internal'))
            for name, text in {'a.cpp': 'json::Parse(x);\njson::Parse(y);',
                               'b.cpp': 'json::ParseAnswer(x);'}.items():
                with open(os.path.join(root, 'internal', name), 'w', encoding='utf-8') as f:
                    f.write(text)
            self.assertEqual(check_json_reads.check(root, {'internal/a.cpp': 2}), [])
            over = check_json_reads.check(root, {'internal/a.cpp': 1})
            self.assertEqual(len(over), 1)
            self.assertIn('internal/a.cpp:1: 2 unbounded JSON read(s)', over[0])
            under = check_json_reads.check(root, {'internal/a.cpp': 2, 'internal/b.cpp': 1})
            self.assertEqual(under,
                             ['internal/b.cpp: listed with 1 unbounded JSON read(s), has 0'])


class RepositoryTest(unittest.TestCase):
    def test_no_server_text_is_read_unbounded(self):
        allowed = check_json_reads.read_list(os.path.join(HERE, 'local_json_reads.txt'))
        self.assertEqual(check_json_reads.check(ROOT, allowed), [])


if __name__ == '__main__':
    unittest.main()
