#!/usr/bin/env python3
"""The message class generator on definitions written for the test: each bad one is refused
with its file and line, exit status 1 and nothing written; a good one is taken.
Usage: generate_test.py <generate.py>"""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

# Definition text | line the refusal names | text the refusal must hold.
REFUSED = [
    ('class A = (x: int lst)', 1, "unknown kind 'int lst' of member x"),
    ('class A = (x: integer)', 1, "member x of A has the unknown kind or class 'integer'"),
    ('class A = (x: )', 1, 'member x has no kind'),
    ('class A = (x: int, : real)', 1, 'a member has no name'),
    ('class = (x: int)', 1, 'the class has no name'),
    ('class A-B = (x: int)', 1, "class name 'A-B' is not a C++ name"),
    ('class A = { "a.b": int }', 1, "member name 'a.b' is not a C++ name"),
    ('# two members x\nclass A = (x: int,\n    x: real)', 3, 'A declares the member x twice'),
    ('class A = { "k": int,\n    "k": real }', 2, 'the dict declares the key "k" twice'),
    ('class A = (x: int)\nclass A = (y: int)', 2, 'class A is defined twice'),
    ('class A = (x: int list None → null)', 1, 'x of kind int list cannot be optional'),
    ('class A = (x: int None → abc)', 1, "x of kind int takes a whole number, not 'abc'"),
    ('class A = (x: int = "one")', 1, "x of kind int takes a whole number, not 'one'"),
    ('class A = (x: int)\n    secrets x', 2, "unknown option 'secrets'"),
    ('    secret x\nclass A = (x: int)', 1, 'option secret before any class'),
    ('class A = (x: int)\n    secret y', 2, "A has no member 'y'"),
    ('class A = (x: int)\n    always-encode x', 2, 'always-encode: x is not an optional'),
    ('class A = (x: int)\n    keep-on-failure x', 2, 'keep-on-failure: x is not a list, tuple or dict member'),
    ('class A = (x: raw)\n    dump-with x', 2, 'dump-with takes a member and a function'),
    ('class A = (x: int)\n    dump-with x DumpX', 2, 'x of kind int cannot be dumped by a function'),
    ('class A = (x: int,\n    y: int', 1, 'the definition is not closed'),
    ('class A = (x: int))', 1, "')' after the end of the definition"),
    ('class A = (x: int; y: int)', 1, "cannot read '; y: int)'"),
    ('class A (x: int)', 1, "expected '=' and the shape after the class name"),
    ('class A =', 1, 'expected a part, found the end of the definition'),
    ('class A = Object(x: int)', 1, 'expected the quoted type name of the object'),
]


def run(*defs):
    """Runs the generator on the definition texts (Family0.def, Family1.def, ...) in a fresh
    folder: (exit status, error text, whether anything was written)."""
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, text in enumerate(defs):
            path = os.path.join(tmp, 'Family%d.def' % i)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text + '\n')
            paths.append(path)
        out = os.path.join(tmp, 'out')
        done = subprocess.run([sys.executable, GENERATOR, out, 'qax-common/packets'] + paths,
                              capture_output=True, text=True)
        return done.returncode, done.stderr, os.path.exists(out)


class RefusesBadDefinitions(unittest.TestCase):
    def test_each_bad_definition_is_refused_at_its_line(self):
        for text, line, expect in REFUSED:
            with self.subTest(definition=text):
                status, err, written = run(text)
                self.assertEqual(1, status, err)
                self.assertIn('Family0.def:%d: ' % line, err)
                self.assertIn(expect, err)
                self.assertFalse(written)

    def test_the_file_at_fault_is_named(self):
        status, err, written = run('class A = (x: int)', 'class B = (a: A, b: Missing)')
        self.assertEqual(1, status, err)
        self.assertIn("Family1.def:1: member b of B has the unknown kind or class 'Missing'", err)
        self.assertFalse(written)

    def test_a_good_definition_is_taken(self):
        status, err, written = run('# comment\nclass A = (x: int None → -1,  # x\n'
                                   '    { "k": y: string = "(" }, Object("t.T", [z: element pointer A]))\n'
                                   '    secret y\n    always-encode x')
        self.assertEqual(0, status, err)
        self.assertTrue(written)


if __name__ == '__main__':
    GENERATOR = sys.argv.pop(1)
    unittest.main()
