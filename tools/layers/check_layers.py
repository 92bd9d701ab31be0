#!/usr/bin/python3
"""Checks the include lines of the C++ sources against the layers written in layers.txt.

A file belongs to the layer of the most specific path of the table that names it (a file named
exactly, then a pattern with "*", then the longest folder). It may include files of its own layer
and of the layers before it in the table, never one of a layer after it; a test may include any
layer, and no other file may include a test. A file inside a broker kind's folder (a folder of the
kinds' folder holding a kind.hpp) includes nothing of another kind's folder, unless an exception
line of the table allows that pair of kinds. A file under a kind-free folder (start-up) includes
nothing of any kind's folder, unless an exception line names that file and the included path (or a
folder holding it); tests there may. Each kind is a library of its own: its folder's CMakeLists.txt
builds the target vorn_kind_<kind>, and no CMake file links one kind's target to another's. Every
source file under the folders the table names
must belong to a layer.

Paths: a folder ends in "/"; in a pattern "*" stands for any text without "/"; a pattern without
"/" (on the "tests" line) is matched against the file's name alone. A line starting with blanks
continues the line before it.

Usage: check_layers.py [--root DIR] [--table FILE]
Prints one line per offending include and exits 1 when there is any.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.cc', '.hpp', '.h')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CMAKE_CALL = re.compile(r'\b(vorn_module|target_link_libraries|add_library)\s*\(([^)]*)\)', re.I)
KIND_TARGET = 'vorn_kind_'


def matches(pattern, path):
    """Whether `pattern` names `path`, and how specifically (higher is more specific)."""
    if pattern.endswith('/'):
        return (0, len(pattern)) if path.startswith(pattern) else None
    subject = path if '/' in pattern else path.rsplit('/', 1)[-1]
    if '*' not in pattern:
        return (2, 0) if subject == pattern else None
    regex = '[^/]*'.join(re.escape(part) for part in pattern.split('*'))
    return (1, len(pattern)) if re.fullmatch(regex, subject) else None


class Table:
    def __init__(self):
        self.layers = []  # names, lowest first
        self.paths = []  # (pattern, layer index)
        self.tests = []  # patterns of test files
        self.kinds_folder = None
        self.kind_exceptions = set()  # frozensets of two kind names
        self.kind_free = []  # folders whose files name no kind
        self.kind_free_exceptions = []  # (including file, included path or folder)

    def roots(self):
        return sorted({p.split('/', 1)[0] for p, _ in self.paths})

    def layer_of(self, path):
        """The index of the layer that holds `path`, or None."""
        best, best_rank = None, None
        for pattern, layer in self.paths:
            rank = matches(pattern, path)
            if rank is not None and (best_rank is None or rank > best_rank):
                best, best_rank = layer, rank
        return best

    def is_test(self, path):
        return any(matches(pattern, path) is not None for pattern in self.tests)


def directives(path):
    """The table's directives as (where, words), continuation lines joined."""
    out = []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            words = raw.split('#', 1)[0].split()
            if not words:
                continue
            if raw[0].isspace() and out:
                out[-1][1].extend(words)
            else:
                out.append((f'{path}:{number}', words))
    return out


def read_table(path):
    table = Table()
    for where, (word, *args) in directives(path):
        if word == 'layer' and len(args) >= 2:
            if args[0] in table.layers:
                raise ValueError(f'{where}: layer {args[0]} named twice')
            table.layers.append(args[0])
            for pattern in args[1:]:
                table.paths.append((pattern, len(table.layers) - 1))
        elif word == 'tests' and args:
            table.tests.extend(args)
        elif word == 'kinds' and len(args) == 1 and args[0].endswith('/'):
            table.kinds_folder = args[0]
        elif word == 'except-kinds' and len(args) == 2:
            table.kind_exceptions.add(frozenset(args))
        elif word == 'kind-free' and args and all(a.endswith('/') for a in args):
            table.kind_free.extend(args)
        elif word == 'kind-free-except' and len(args) == 2:
            table.kind_free_exceptions.append(tuple(args))
        else:
            raise ValueError(f'{where}: cannot read "{" ".join([word, *args])}"')
    return table


def kind_of(path, table, kinds):
    """The kind whose folder holds `path`, or None."""
    if table.kinds_folder is None or not path.startswith(table.kinds_folder):
        return None
    rest = path[len(table.kinds_folder):].split('/', 1)
    return rest[0] if len(rest) == 2 and rest[0] in kinds else None


def source_files(root, table):
    for top in table.roots():
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')


def resolve(root, including, target):
    """The include's path from the root: as written, or beside the including file."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target)).replace(os.sep, '/')
    if not os.path.exists(os.path.join(root, target)) and os.path.exists(os.path.join(root, beside)):
        return beside
    return target


def cmake_calls(root, table):
    """(file, command, its words) of the CMake files under the table's folders, comments left out."""
    for top in table.roots():
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            if 'CMakeLists.txt' not in files:
                continue
            path = os.path.join(folder, 'CMakeLists.txt')
            with open(path, encoding='utf-8', errors='replace') as f:
                text = '\n'.join(line.split('#', 1)[0] for line in f)
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            for m in CMAKE_CALL.finditer(text):
                yield rel, m.group(1).lower(), m.group(2).split()


def check_kind_targets(root, table, kinds):
    """Each kind builds its own target in its folder; no target of a kind links another kind's."""
    offences = []
    built = set()
    for path, command, words in cmake_calls(root, table):
        if not words or not words[0].startswith(KIND_TARGET):
            continue
        kind = words[0][len(KIND_TARGET):]
        if command in ('vorn_module', 'add_library') and path == (
                f'{table.kinds_folder}{kind}/CMakeLists.txt'):
            built.add(kind)
        for word in words[1:]:
            if word.startswith(KIND_TARGET) and word != words[0]:
                offences.append(f'{path}: {words[0]} links {word}: a kind links no other kind')
    for kind in sorted(kinds - built):
        offences.append(f'{table.kinds_folder}{kind}/: the {kind} kind builds no library of its '
                        f'own ({KIND_TARGET}{kind} in its CMakeLists.txt)')
    return offences


def check(root, table):
    """The offences, one text each."""
    kinds = set()
    if table.kinds_folder and os.path.isdir(os.path.join(root, table.kinds_folder)):
        for name in os.listdir(os.path.join(root, table.kinds_folder)):
            if os.path.isfile(os.path.join(root, table.kinds_folder, name, 'kind.hpp')):
                kinds.add(name)
    offences = []
    for path in source_files(root, table):
        layer = table.layer_of(path)
        if layer is None:
            offences.append(f'{path}: in no layer of the table')
            continue
        kind = kind_of(path, table, kinds)
        test = table.is_test(path)
        kind_free = not test and any(path.startswith(f) for f in table.kind_free)
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            lines = list(f)
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = resolve(root, path, m.group(1))
            to_layer = table.layer_of(target)
            if table.is_test(target) and not test:
                offences.append(f'{path}:{number}: includes {target}: only tests include tests')
            elif to_layer is not None and to_layer > layer and not test:
                offences.append(
                    f'{path}:{number}: includes {target}: layer {table.layers[layer]} is below '
                    f'layer {table.layers[to_layer]}')
            to_kind = kind_of(target, table, kinds)
            if (kind and to_kind and to_kind != kind and
                    frozenset((kind, to_kind)) not in table.kind_exceptions):
                offences.append(
                    f'{path}:{number}: includes {target}: the {kind} kind includes nothing of '
                    f'the {to_kind} kind')
            if (kind_free and to_kind and not any(
                    path == f and matches(t, target) is not None
                    for f, t in table.kind_free_exceptions)):
                offences.append(
                    f'{path}:{number}: includes {target}: start-up names no kind (the {to_kind} '
                    f'kind wires itself from its folder)')
    if table.kinds_folder:
        offences.extend(check_kind_targets(root, table, kinds))
    return offences


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.join(here, '..', '..'))
    parser.add_argument('--table', default=os.path.join(here, 'layers.txt'))
    args = parser.parse_args(argv)
    offences = check(os.path.abspath(args.root), read_table(args.table))
    for o in offences:
        print(o)
    if offences:
        print(f'{len(offences)} include(s) break the layers of {args.table}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
