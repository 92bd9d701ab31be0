#!/usr/bin/python3
"""Checks check_layers.py on a small tree: each case plants one include and expects the offence it
must give (or none); then checks the repository itself against layers.txt.

Usage: check_layers_test.py [<repository-root>]
"""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check_layers  # noqa: E402

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, '..', '..')

TABLE = '''
layer low     lib/base/ lib/api/*.gen.hpp
layer mid     lib/area/ lib/kinds/*.hpp
              lib/kinds/shared/
layer high    lib/kinds/ lib/
kinds lib/kinds/
tests *_test.* lib/testing/
except-kinds one two  # goes soon
kind-free lib/app/
kind-free-except lib/app/steps.cpp lib/kinds/
kind-free-except lib/app/run.cpp lib/kinds/two/kind.hpp
'''

FILES = [
    'lib/base/text.hpp', 'lib/api/ops.gen.hpp', 'lib/area/service.hpp', 'lib/kinds/kind.hpp',
    'lib/kinds/shared/mapper.hpp', 'lib/kinds/one/kind.hpp', 'lib/kinds/two/kind.hpp',
    'lib/kinds/three/kind.hpp', 'lib/kinds/three/client/api.hpp', 'lib/kinds/notakind/x.hpp',
    'lib/testing/fixture.hpp', 'lib/top.cpp', 'lib/area/service_test.cpp',
    'lib/app/run.cpp', 'lib/app/steps.cpp', 'lib/app/run_test.cpp',
]


# Each kind's library, built in its folder.
CMAKE = {f'lib/kinds/{kind}/CMakeLists.txt': f'vorn_module(vorn_kind_{kind}\n  DIRS .\n  DEPS base)\n'
         for kind in ('one', 'two', 'three')}


class CheckTest(unittest.TestCase):
    def offences(self, path, include, extra_files=(), cmake=None):
        with tempfile.TemporaryDirectory() as root:
            for f in FILES + list(extra_files):
                os.makedirs(os.path.join(root, os.path.dirname(f)), exist_ok=True)
                with open(os.path.join(root, f), 'w', encoding='utf-8') as out:
                    out.write('#pragma once\n')
            for f, text in {**CMAKE, **(cmake or {})}.items():
                with open(os.path.join(root, f), 'w', encoding='utf-8') as out:
                    out.write(text)
            with open(os.path.join(root, path), 'a', encoding='utf-8') as out:
                out.write(f'#include <vector>\n  #  include "{include}"  // why\n')
            table = os.path.join(root, 'layers.txt')
            with open(table, 'w', encoding='utf-8') as out:
                out.write(TABLE)
            return check_layers.check(root, check_layers.read_table(table))

    def test_planted_includes(self):
        cases = [
            # (including file, include, the offence's text or None)
            ('lib/area/service.hpp', 'lib/base/text.hpp', None),
            ('lib/area/service.hpp', 'lib/api/ops.gen.hpp', None),
            ('lib/base/text.hpp', 'lib/area/service.hpp',
             'lib/base/text.hpp:3: includes lib/area/service.hpp: layer low is below layer mid'),
            ('lib/base/text.hpp', 'lib/top.cpp', 'layer low is below layer high'),
            ('lib/kinds/kind.hpp', 'lib/kinds/one/kind.hpp', 'layer mid is below layer high'),
            ('lib/kinds/shared/mapper.hpp', 'lib/kinds/kind.hpp', None),
            ('lib/kinds/one/kind.hpp', 'lib/kinds/shared/mapper.hpp', None),
            ('lib/kinds/three/client/api.hpp', 'lib/kinds/one/kind.hpp',
             'lib/kinds/three/client/api.hpp:3: includes lib/kinds/one/kind.hpp: the three kind '
             'includes nothing of the one kind'),
            ('lib/kinds/three/kind.hpp', 'client/api.hpp', None),  # beside the including file
            ('lib/kinds/one/kind.hpp', 'lib/kinds/two/kind.hpp', None),  # the named exception
            ('lib/kinds/two/kind.hpp', 'lib/kinds/one/kind.hpp', None),
            ('lib/kinds/notakind/x.hpp', 'lib/kinds/one/kind.hpp', None),
            ('lib/area/service_test.cpp', 'lib/top.cpp', None),  # a test takes a fixture
            ('lib/area/service_test.cpp', 'lib/testing/fixture.hpp', None),
            ('lib/kinds/three/kind.hpp', 'lib/testing/fixture.hpp',
             'includes lib/testing/fixture.hpp: only tests include tests'),
            ('lib/area/service.hpp', 'lib/area/service_test.cpp', 'only tests include tests'),
            ('lib/base/text.hpp', 'lib/api/other.gen.hpp', None),  # generated, not in the tree
            ('lib/top.cpp', 'gtest/gtest.h', None),  # outside the table
            ('lib/app/run.cpp', 'lib/kinds/three/client/api.hpp',
             'lib/app/run.cpp:3: includes lib/kinds/three/client/api.hpp: start-up names no kind'),
            ('lib/app/run.cpp', 'lib/kinds/kind.hpp', None),  # what every kind shares
            ('lib/app/run.cpp', 'lib/kinds/notakind/x.hpp', None),
            ('lib/app/run.cpp', 'lib/kinds/two/kind.hpp', None),  # the named exception
            ('lib/app/run.cpp', 'lib/kinds/one/kind.hpp', 'start-up names no kind'),
            ('lib/app/steps.cpp', 'lib/kinds/one/kind.hpp', None),  # its whole exception
            ('lib/app/run_test.cpp', 'lib/kinds/one/kind.hpp', None),  # a test takes a fixture
        ]
        for path, include, want in cases:
            with self.subTest(path=path, include=include):
                got = self.offences(path, include)
                if want is None:
                    self.assertEqual(got, [])
                else:
                    self.assertEqual(len(got), 1, got)
                    self.assertIn(want, got[0])

    def test_kind_libraries(self):
        cases = [
            # (CMake file, its text, the offence's text or None)
            ('lib/kinds/three/CMakeLists.txt',
             'vorn_module(vorn_kind_three DIRS . DEPS base vorn_kind_one)\n',
             'lib/kinds/three/CMakeLists.txt: vorn_kind_three links vorn_kind_one: a kind links no '
             'other kind'),
            ('lib/CMakeLists.txt', 'target_link_libraries(vorn_kind_two PUBLIC\n  vorn_kind_one)\n',
             'vorn_kind_two links vorn_kind_one'),
            ('lib/CMakeLists.txt', 'target_link_libraries(vorn_kinds PUBLIC vorn_kind_one '
             'vorn_kind_two)\n', None),  # the list of kinds links them all
            ('lib/kinds/three/CMakeLists.txt',
             'vorn_module(vorn_kind_three DIRS . DEPS base)  # not vorn_kind_one)\n', None),
            ('lib/kinds/two/CMakeLists.txt', 'vorn_module(vorn_two DIRS .)\n',
             'lib/kinds/two/: the two kind builds no library of its own'),
            ('lib/kinds/two/CMakeLists.txt', '\n', 'the two kind builds no library of its own'),
        ]
        for path, text, want in cases:
            with self.subTest(path=path, text=text):
                got = self.offences('lib/top.cpp', 'lib/base/text.hpp', cmake={path: text})
                if want is None:
                    self.assertEqual(got, [])
                else:
                    self.assertEqual(len(got), 1, got)
                    self.assertIn(want, got[0])
        got = self.offences('lib/top.cpp', 'lib/base/text.hpp',
                            cmake={'lib/kinds/one/CMakeLists.txt': '\n',
                                   'lib/CMakeLists.txt': 'vorn_module(vorn_kind_one DIRS kinds/one)'})
        self.assertEqual(len(got), 1, 'a kind builds its library in its own folder')

    def test_a_file_in_no_layer_fails(self):
        got = self.offences('lib/top.cpp', 'lib/base/text.hpp', ['other/new.cpp'])
        self.assertEqual(got, [], 'a folder the table does not name is not read')
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'lib'))
            with open(os.path.join(root, 'lib', 'x.cpp'), 'w', encoding='utf-8') as out:
                out.write('\n')
            table = os.path.join(root, 'layers.txt')
            with open(table, 'w', encoding='utf-8') as out:
                out.write('layer low lib/base/\nlayer high lib/kinds/\n')
            got = check_layers.check(root, check_layers.read_table(table))
        self.assertEqual(got, ['lib/x.cpp: in no layer of the table'])

    def test_tables_that_cannot_be_read(self):
        for text in ['layer only-a-name\n', 'layer a x/\nlayer a y/\n', 'kinds no-slash\n',
                     'except-kinds one\n', 'kind-free no-slash\n', 'kind-free-except one\n',
                     'unknown words\n']:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as root:
                table = os.path.join(root, 'layers.txt')
                with open(table, 'w', encoding='utf-8') as out:
                    out.write(text)
                with self.assertRaises(ValueError):
                    check_layers.read_table(table)


class RepositoryTest(unittest.TestCase):
    def test_the_code_keeps_its_layers(self):
        table = check_layers.read_table(os.path.join(HERE, 'layers.txt'))
        self.assertEqual(check_layers.check(os.path.abspath(ROOT), table), [])


if __name__ == '__main__':
    unittest.main()
