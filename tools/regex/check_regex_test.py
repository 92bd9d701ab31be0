#!/usr/bin/python3
"""Checks check_regex.py on a small tree, then the repository itself.

Usage: check_regex_test.py [<repository-root>]
"""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check_regex  # noqa: E402

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, '..', '..')


class CheckTest(unittest.TestCase):
    def offences(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), 'w', encoding='utf-8') as out:
                    out.write(text)
            return check_regex.check(root)

    def test_uses_outside_tests_fail(self):
        cases = [
            ('#include <regex>\n', True),
            ('  #  include <regex>\n', True),
            ('static const std::regex re("a+");\n', True),
            ('std::wregex w;\n', True),
            ('std::smatch m;\n', True),
            ('std::match_results<const char*> m;\n', True),
            ('std::wcregex_token_iterator it;\n', True),
            ('my::std_regex x; std::regular y;\n', False),
            ('if (std::regex_search(a, b, m, re)) {}\n', True),
            ('for (std::sregex_iterator it; ;) {}\n', True),
            ('re2::RE2::PartialMatch(text, re);  // not std::regex\n', False),
            ('// std::regex recursed per character\n', False),
            ('#include <re2/re2.h>\n', False),
        ]
        for text, bad in cases:
            with self.subTest(text=text):
                got = self.offences({'internal/a/x.cpp': text})
                self.assertEqual(len(got), 1 if bad else 0, got)
                if bad:
                    self.assertTrue(got[0].startswith('internal/a/x.cpp:1: '), got)

    def test_tests_and_other_folders_may_use_it(self):
        text = '#include <regex>\n'
        got = self.offences({
            'internal/a/x_test.cpp': text, 'internal/a/x_test_support.hpp': text,
            'internal/a/x_fuzz.cpp': text, 'tests/backend_test.cpp': text,
            'bench/run.cpp': text, 'src/app/shell.cpp': '\n',
            'cmd/vorn/run.txt': text,
        })
        self.assertEqual(got, [])
        got = self.offences({'src/app/shell.cpp': text, 'pkg/api/x.hpp': text,
                             'cmd/vorn/run.cpp': text})
        self.assertEqual(sorted(got), ['cmd/vorn/run.cpp:1: #include <regex>',
                                       'pkg/api/x.hpp:1: #include <regex>',
                                       'src/app/shell.cpp:1: #include <regex>'])


class RepositoryTest(unittest.TestCase):
    def test_the_code_uses_no_std_regex(self):
        self.assertEqual(check_regex.check(os.path.abspath(ROOT)), [])


if __name__ == '__main__':
    unittest.main()
