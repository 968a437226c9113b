#!/usr/bin/env python3
"""Checks every include line of the libraries against the direction CMake allows.

Usage: check-includes.py <layers.txt> [<tree root>]

The layer table (written by CMake into the build folder) names, per library, the
include prefixes it owns ("qax-server/core"), its folders and the libraries it
depends on. A file of a library may include:
  - the public headers of its own library and of every library it depends on,
    directly or through others, by their prefixed name ("qax-server/core/Client.h");
  - its own private headers by their bare name, found in its own folder or below
    ("PackedRowLayout.h"); never a path with "..".
Angle-bracket includes are system headers, unless they name one of our prefixes.
Every source and header under src/, include/ and dep/ must belong to a library.
Every refused line is printed as file:line; the exit code is 1 when any was found.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SUFFIXES = ('.h', '.cpp', '.def')


def read_layers(path):
    layers = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            name, prefixes, dirs, deps = line.split('|')
            split = lambda s: [x for x in s.split(',') if x]
            layers[name] = {'prefixes': split(prefixes), 'dirs': split(dirs), 'deps': split(deps)}
    return layers


def closure(layers, name):
    seen, todo = set(), [name]
    while todo:
        n = todo.pop()
        if n in seen or n not in layers:
            continue
        seen.add(n)
        todo.extend(layers[n]['deps'])
    return seen


def owner_of_include(prefix_owner, inc):
    # The longest prefix that matches whole path components.
    best = None
    for prefix, name in prefix_owner.items():
        if inc.startswith(prefix + '/') and (best is None or len(prefix) > len(best[0])):
            best = (prefix, name)
    return best[1] if best else None


def files_of(root, rel):
    path = os.path.join(root, rel)
    if os.path.isfile(path):
        yield rel
        return
    for d, _, names in os.walk(path):
        for n in sorted(names):
            if n.endswith(SUFFIXES):
                yield os.path.relpath(os.path.join(d, n), root)


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    layers = read_layers(sys.argv[1])
    root = sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), '..')
    prefix_owner = {p: name for name, l in layers.items() for p in l['prefixes']}

    errors = 0
    checked = 0
    for name, layer in sorted(layers.items()):
        allowed = closure(layers, name)
        own_dirs = [os.path.normpath(d) for d in layer['dirs']]
        for dir_ in layer['dirs']:
            for rel in files_of(root, dir_):
                checked += 1
                with open(os.path.join(root, rel), errors='replace') as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m:
                            continue
                        quote, inc = m.groups()
                        owner = owner_of_include(prefix_owner, inc)
                        where = '%s:%d: %s includes "%s"' % (rel, number, name, inc)
                        if '..' in inc.split('/'):
                            print('%s: a path with ".."' % where)
                            errors += 1
                            continue
                        if owner is not None:
                            if owner not in allowed:
                                print('%s of %s, which it does not depend on' % (where, owner))
                                errors += 1
                            continue
                        if quote == '<':
                            continue
                        # A private header: beside the file or below it, inside the library.
                        target = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
                        inside = any(target == d or target.startswith(d + os.sep) for d in own_dirs)
                        if not inside or not os.path.isfile(os.path.join(root, target)):
                            print('%s: not a public header of a known prefix, nor a private header of its own'
                                  % where)
                            errors += 1
    if checked == 0:
        print('no files found under %s' % root)
        return 1
    # Every source and header of the tree belongs to a library.
    owned = set(os.path.normpath(f) for l in layers.values() for d in l['dirs'] for f in files_of(root, d))
    for top in ('src', 'include', 'dep'):
        for rel in files_of(root, top):
            if rel.endswith(('.h', '.cpp')) and os.path.normpath(rel) not in owned:
                print('%s: belongs to no library of the layer table' % rel)
                errors += 1
    print('include check: %d files, %d refused' % (checked, errors))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
