#!/usr/bin/python3
"""Checks that no text a server sent is read by the unbounded JSON reader.

The unbounded reads are the calls of json::Parse, json::Decode and jsonpath::ParseDocument that
pass no answer bounds: a text from a broker, a data store or an HTTP peer is read with
json::ParseAnswer, or with options made by json::AnswerOptions() (given in the call, or held by a
variable set from it on one of the three lines before). Any other call is allowed only in a file
that local_json_reads.txt lists, with the count of such calls and what its texts are (a request
body, a stored record, a text this process wrote): a new unbounded call anywhere fails the check
until it is bounded or its file's line says why its texts are local. A listed count above the
file's calls fails too, so that the list stays exact.

Usage: check_json_reads.py [--root DIR] [--list FILE]
Prints one line per offending file and exits 1 when there is any.
"""

import argparse
import os
import re
import sys

FOLDERS = ('internal', 'pkg', 'cmd', 'src')
SOURCE_SUFFIXES = ('.cpp', '.hpp')
# Where the readers are defined, and tests and fuzz targets, which read texts of their own.
EXCLUDED = re.compile(r'(^internal/platform/json/|^internal/platform/jsonpath/jsonpath\.cpp$|'
                      r'_test(_[a-z_]+)?\.(cpp|hpp)$|_test_support\.hpp$|_fuzz\.cpp$)')
CALL = re.compile(r'\b(?:json::Parse|json::Decode|jsonpath::ParseDocument)\s*\(')
BOUNDED = 'AnswerOptions('


def call_text(text, start):
    """The text of the call whose "(" ends at `start`, up to its closing ")"."""
    depth, i = 1, start
    while i < len(text) and depth:
        depth += {'(': 1, ')': -1}.get(text[i], 0)
        i += 1
    return text[start:i]


def unbounded_calls(text):
    """The line numbers of the unbounded reads in `text`."""
    lines = text.split('\n')
    out = []
    for m in CALL.finditer(text):
        line = text.count('\n', 0, m.start())
        args = call_text(text, m.end())
        if BOUNDED in args:
            continue
        before = '\n'.join(lines[max(0, line - 3):line + 1])
        names = re.findall(r'(\w+)\s*=\s*json::AnswerOptions\(\)', before)
        if any(re.search(r'\b' + re.escape(n) + r'\b', args) for n in names):
            continue
        out.append(line + 1)
    return out


def read_list(path):
    """{file: allowed count} from the list's lines "path count  # what its texts are"."""
    allowed = {}
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2 or not parts[1].isdigit() or '#' not in raw:
                raise ValueError(f'{path}:{number}: expected "path count  # why its texts are local"')
            allowed[parts[0]] = int(parts[1])
    return allowed


def check(root, allowed):
    offences = []
    found = {}
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(base, name), root)
                if EXCLUDED.search(path):
                    continue
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    calls = unbounded_calls(f.read())
                if calls:
                    found[path] = calls
    for path, calls in sorted(found.items()):
        limit = allowed.get(path, 0)
        if len(calls) > limit:
            where = ', '.join(str(n) for n in calls)
            offences.append(
                f'{path}:{calls[0]}: {len(calls)} unbounded JSON read(s) (lines {where}), '
                f'{limit} listed: read a server\'s text with json::ParseAnswer or '
                f'json::AnswerOptions(), or list the file with why its texts are local')
    for path, limit in sorted(allowed.items()):
        n = len(found.get(path, []))
        if n < limit:
            offences.append(f'{path}: listed with {limit} unbounded JSON read(s), has {n}')
    return offences


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.join(here, '..', '..'))
    parser.add_argument('--list', default=os.path.join(here, 'local_json_reads.txt'))
    args = parser.parse_args()
    offences = check(args.root, read_list(args.list))
    for o in offences:
        print(o)
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main())
