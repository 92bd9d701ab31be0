#!/usr/bin/python3
"""Checks that no source of the backend or the shell matches text with std::regex.

The standard library's matcher backtracks by recursion, one call per character for a repeated
part, so a long enough text ends the process by stack overflow; texts come from requests, stored
documents and servers, whose lengths the code does not choose. Text is read by a hand-written
parser or by RE2 (linear in the text, its memory bounded by the pattern) instead. Tests and fuzz
targets, which match texts of their own, may use it.

Usage: check_regex.py [--root DIR]
Prints one line per use (file:line: text) and exits 1 when there is any.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.cc', '.hpp', '.h')
FOLDERS = ('internal', 'pkg', 'cmd', 'src')
# A test, a test's support file or a fuzz target.
TEST_FILE = re.compile(r'(_test(_[^/]*)?\.(cpp|hpp|h)|_fuzz\.cpp|test_support\.(hpp|h))$')
USE = re.compile(r'#\s*include\s*<regex>|'
                 r'\bstd::(basic_regex|match_results|\w*sub_match|w?[cs]?match\b|w?[cs]?regex\w*)')
COMMENT = re.compile(r'//.*$')


def uses(text):
    """The (line number, line) of each use in a source text, line comments aside."""
    out = []
    for number, line in enumerate(text.splitlines(), 1):
        if USE.search(COMMENT.sub('', line)):
            out.append((number, line.strip()))
    return out


def check(root):
    offences = []
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.relpath(os.path.join(dirpath, name), root)
                if not name.endswith(SOURCE_SUFFIXES) or TEST_FILE.search(path):
                    continue
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    for number, line in uses(f.read()):
                        offences.append(f'{path}:{number}: {line}')
    return offences


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(__file__), '..', '..'))
    args = parser.parse_args()
    offences = check(os.path.abspath(args.root))
    for o in offences:
        print(f'{o}  (std::regex recurses per character: use a parser or RE2)')
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main())
