#!/usr/bin/env python3
"""Generates the message classes from their definitions.

A definition file holds lines of the form

    class Name = <shape>
        secret member[, member...]
        skip-unknown-keys
        always-encode member[, member...]
        keep-on-failure member[, member...]
        dump-with member Function

where <shape> is written in the wire-shape notation:
    ( a, b )                  tuple of parts
    [ a, b ]                  list part of fixed size
    Object("Type", a)         object with a literal type name
    { "k": a, ... }           keyed dict
    SubStream(a) SubStruct(a) None  "literal"  Token "literal"
    name: kind [None -> M] [= V]    a member
In a keyed dict an entry "k": kind is a member named k.
Kinds: int long real bool "soft bool" string wstring "soft wstring" buffer raw list tuple dict
"int list" "string list" "int map" "string map" "int-int map" "element C" "element pointer C"
"extended object C" (or just C / `C` for an element).
A definition may go on over the following lines until its brackets close; '#' starts a comment.

Options below a class line:
    secret              the members are left out of Dump.
    skip-unknown-keys   every keyed dict of the class passes over undeclared keys.
    always-encode       optional members whose marker applies to Decode only: a None
                        decodes to the marker, but Encode always writes the value.
    keep-on-failure     list, tuple or dict members that Decode releases only once the new
                        value has passed its kind test, so a failed test leaves them as they were.
    dump-with           a raw, list, tuple or dict member whose value Dump writes through
                        the hand-written void Function(LogType, const char* prefix,
                        const PyRep* value) instead of the value's own dump; the member's
                        heading and null line stay as they are.

Usage: generate.py <output dir> <include prefix> <definition files...>
writes <output dir>/<include prefix>/<Family>.h and .cpp for each file <Family>.def.
A definition it cannot take is refused with its file and line, and nothing is written.

The code is laid out by what varies: one class per member kind (Kind and its subclasses)
and one per structural part (Part and its subclasses), each holding everything the nine
operations do with it; ClassGen puts a class together from them.
"""

import os
import re
import sys


class DefError(Exception):
    """A definition the generator refuses; the text starts with the file and line."""


IDENTIFIER = re.compile(r'[A-Za-z_][A-Za-z0-9_]*\Z')


def check_identifier(name, what, where):
    if not IDENTIFIER.match(name):
        raise DefError('%s: %s %r is not a C++ name' % (where, what, name))


# ---------------------------------------------------------------------------
# C++ text


def cstr(text):
    """A C++ string literal of the text."""
    out = []
    for ch in text.encode('utf-8'):
        c = chr(ch)
        if c in '"\\':
            out.append('\\' + c)
        elif 32 <= ch < 127:
            out.append(c)
        else:
            out.append('\\%03o' % ch)
    return '"' + ''.join(out) + '"'


def fmt(text):
    """Text placed into a printf format: percent signs doubled."""
    return text.replace('%', '%%')


class Emitter:
    """Lines of a function body, indented, with fresh local names."""

    def __init__(self):
        self.lines = []
        self.ind = 1
        self.tmp = 0

    def __call__(self, line=''):
        self.lines.append(('    ' * self.ind + line) if line else '')

    def fresh(self, base):
        self.tmp += 1
        return '%s_%d' % (base, self.tmp)

    def text(self):
        return '\n'.join(self.lines)


# ---------------------------------------------------------------------------
# Statement shapes that several kinds and parts share


class Out:
    """Writes the statements of one class's operations; knows the class's name and options."""

    def __init__(self, cls):
        self.c = cls

    def fail(self, e, tail, *args):
        """Logs the Decode failure text and returns false."""
        e('if (is_log_enabled(NET__PACKET_ERROR))')
        a = ''.join(', ' + x for x in args)
        e('    LogTypePrint(NET__PACKET_ERROR, %s%s);' % (cstr(fmt('Decode %s failed: ' % self.c.name) + tail), a))
        e('return false;')

    def check(self, e, cond, tail, *args):
        """Unless cond holds, logs the failure and returns false."""
        e('if (!%s) {' % cond)
        e.ind += 1
        self.fail(e, tail, *args)
        e.ind -= 1
        e('}')

    def check_is(self, e, src, test, tail):
        """Unless src is of the value kind, fails with tail, whose %s is src's type name."""
        self.check(e, 'PacketIs(%s, &PyRep::%s)' % (src, test), tail, 'PacketTypeName(%s)' % src)

    def check_kind(self, e, m, src, test, what):
        self.check_is(e, src, test, '%s %s: %%s' % (m.name, what))

    def either(self, e, m, src, first, second, what):
        """Takes the first value kind, else the second, else fails: (test, statements) each."""
        for lead, (test, stmts) in (('', first), ('} else ', second)):
            e('%sif (PacketIs(%s, &PyRep::%s)) {' % (lead, src, test))
            e.ind += 1
            for stmt in stmts:
                e(stmt.format(n=m.name, src=src))
            e.ind -= 1
        e('} else {')
        e.ind += 1
        self.fail(e, '%s %s: %%s' % (m.name, what), 'PacketTypeName(%s)' % src)
        e.ind -= 1
        e('}')

    def take_held(self, e, m, src, test, cast, what):
        """Decode of a member that shares the value: null until the value has passed its test,
        or, with keep-on-failure, the old value kept until then."""
        n = m.name
        if n in self.c.keep_on_failure:
            self.check_kind(e, m, src, test, what)
            e('PyDecRef(%s);' % n)
        else:
            e('PyDecRef(%s);' % n)
            e('%s = nullptr;' % n)
            self.check_kind(e, m, src, test, what)
        e('%s = %s->%s();' % (n, src, cast))
        e('PyIncRef(%s);' % n)

    def warn_null(self, e, m, tail):
        e('if (is_log_enabled(NET__PACKET_ERROR))')
        e('    LogTypePrint(NET__PACKET_ERROR, %s);' % cstr(fmt('Encode %s: %s%s' % (self.c.name, m.name, tail))))

    def give_held(self, e, m, null_tail, null_node, present=None):
        """Encode of a held value: the value with one more reference (or the present lines), or,
        when null, null_node after the warning null_tail (none when null_tail is None)."""
        n = m.name
        var = e.fresh(n)
        e('PyRep* %s;' % var)
        e('if (%s == nullptr) {' % n)
        e.ind += 1
        if null_tail is not None:
            self.warn_null(e, m, null_tail)
        e('%s = %s;' % (var, null_node))
        e.ind -= 1
        e('} else {')
        for line in present or ['PyIncRef(%s);' % n, '%s = %s;' % (var, n)]:
            e('    ' + line.format(var=var))
        e('}')
        return var

    def line(self, e, fmt_text, *args):
        """One Dump line, written when the log type is on."""
        e('if (is_log_enabled(_type))')
        a = ''.join(', ' + x for x in args)
        e('    LogTypePrint(_type, %s%s);' % (cstr(fmt_text), a))

    def dump_held(self, e, m, null_word):
        """Dump of a shared value: its heading, then the value (or the null line) four spaces deeper."""
        n = m.name
        self.line(e, '%%s%s:' % n, '_pfx')
        e('if (%s == nullptr) {' % n)
        e.ind += 1
        self.line(e, '%%s    ERROR: NULL %s!' % null_word, '_pfx')
        e.ind -= 1
        e('} else {')
        if n in self.c.dump_with:
            e('    %s(_type, (std::string(_pfx) + "    ").c_str(), %s);' % (self.c.dump_with[n], n))
        else:
            e('    %s->Dump(_type, (std::string(_pfx) + "    ").c_str());' % n)
        e('}')

    def dump_count(self, e, m, what):
        self.line(e, '%%s%s: %s with %%lu entries' % (m.name, what), '_pfx',
                  'static_cast<unsigned long>(%s.size())' % m.name)


# ---------------------------------------------------------------------------
# Member kinds: one class each, with all that every operation does with such a member.


class Kind:
    """What a member of this kind stores, its default, and what Decode, Encode, Dump, copy and
    release do with it."""
    name = None
    cxx = None                 # C++ type of the member
    default = None             # the constructor's initialiser, None for the type's own
    pointer = False            # a pointer: starts null in the copy constructor
    shared = False             # holds a reference to a value of the tree
    optional = False           # may be optional: None decodes to a marker
    encodes_marker = False     # an optional one that equals its marker is encoded as None
    always_encode_ok = False   # may be named by always-encode
    keep_on_failure_ok = False
    dump_with_ok = False
    takes_class = False        # named with a message class
    numbered = False           # numbered by the part counter (list_N, dict_N in texts)
    outer = 'PyRep'            # the node of a class whose whole shape is this member

    def member_type(self, m):
        return self.cxx

    def literal(self, m, token):
        """C++ value of a marker or default written as token (kind, text)."""
        raise DefError('%s: %s of kind %s takes no marker or default value' % (m.where, m.name, self.name))

    def decode_none(self, out, e, m):
        """What an optional member does with a None in its place."""
        if self.shared:
            e('PyDecRef(%s);' % m.name)
            e('%s = nullptr;' % m.name)
        else:
            e('%s = %s;' % (m.name, m.marker_cxx))

    def decode(self, out, e, m, src):
        raise NotImplementedError

    def encode(self, out, e, m):
        """Emits the statements that build the value; returns the C++ expression of the node."""
        raise NotImplementedError

    def dump(self, out, e, m):
        raise NotImplementedError

    def assign(self, e, m):
        e('%s = oth.%s;' % (m.name, m.name))

    def release(self, e, m):
        if self.shared:
            e('PyDecRef(%s);' % m.name)


def number_text(m, token, pattern, what):
    kind, text = token
    if kind != 'num' or not re.match(pattern, text):
        raise DefError('%s: %s of kind %s takes %s, not %r' % (m.where, m.name, m.kind.name, what, text))
    return text


class ScalarKind(Kind):
    """A number, bool or text: one value kind read, a new node written."""
    test = what = get = node = None

    def decode(self, out, e, m, src):
        out.check_kind(e, m, src, self.test, self.what)
        e('%s = %s->%s;' % (m.name, src, self.get))

    def encode(self, out, e, m):
        return 'new %s(%s)' % (self.node, m.name)


class IntKind(ScalarKind):
    name, cxx, default = 'int', 'int32_t', '0'
    optional = encodes_marker = always_encode_ok = True
    test, what, get, node = 'IsInt', 'is not an int', 'AsInt()->value()', 'PyInt'

    def literal(self, m, token):
        return number_text(m, token, r'-?\d+\Z', 'a whole number')

    def dump(self, out, e, m):
        out.line(e, '%%s%s=%%u' % m.name, '_pfx', 'static_cast<uint32_t>(%s)' % m.name)


class LongKind(Kind):
    name, cxx, default = 'long', 'int64_t', '0'
    optional = encodes_marker = always_encode_ok = True

    def literal(self, m, token):
        return 'INT64_C(%s)' % number_text(m, token, r'-?\d+\Z', 'a whole number')

    def decode(self, out, e, m, src):
        out.either(e, m, src, ('IsLong', ['{n} = {src}->AsLong()->value();']),
                   ('IsInt', ['{n} = {src}->AsInt()->value();']), 'is not a long int')

    def encode(self, out, e, m):
        return 'new PyLong(%s)' % m.name

    def dump(self, out, e, m):
        e('if (is_log_enabled(_type))')
        e('    LogTypePrint(_type, "%%s%s=%%" PRId64, _pfx, %s);' % (m.name, m.name))


class RealKind(ScalarKind):
    name, cxx, default = 'real', 'double', '0.0'
    optional = encodes_marker = always_encode_ok = True
    test, what, get, node = 'IsFloat', 'is not a real', 'AsFloat()->value()', 'PyFloat'

    def literal(self, m, token):
        v = number_text(m, token, r'-?\d+(\.\d+)?\Z', 'a number')
        return v if '.' in v else v + '.0'

    def dump(self, out, e, m):
        out.line(e, '%%s%s=%%.13f' % m.name, '_pfx', m.name)


class BoolKind(ScalarKind):
    name, cxx, default = 'bool', 'bool', 'false'
    optional = encodes_marker = always_encode_ok = True
    test, what, get, node = 'IsBool', 'is not a boolean', 'AsBool()->value()', 'PyBool'

    def literal(self, m, token):
        if token != ('word', 'true') and token != ('word', 'false'):
            raise DefError('%s: %s of kind %s takes true or false, not %r' % (m.where, m.name, self.name, token[1]))
        return token[1]

    def dump(self, out, e, m):
        out.line(e, '%%s%s=%%s' % m.name, '_pfx', '%s ? "true" : "false"' % m.name)


class SoftBoolKind(BoolKind):
    """A bool that also takes an integer (true when not 0); never optional."""
    name = 'soft bool'
    optional = encodes_marker = always_encode_ok = False

    def decode(self, out, e, m, src):
        out.either(e, m, src, ('IsBool', ['{n} = {src}->AsBool()->value();']),
                   ('IsInt', ['{n} = {src}->AsInt()->value() != 0;']), 'is not a boolean')


class TextKind(ScalarKind):
    """Byte strings; a wide string holds UTF-8."""
    cxx = 'std::string'

    def literal(self, m, token):
        kind, text = token
        if token == ('word', 'empty'):
            return 'std::string()'
        if kind != 'str':
            raise DefError('%s: %s of kind %s takes a quoted text or empty, not %r' % (m.where, m.name, self.name, text))
        return 'std::string(%s)' % cstr(text)

    def dump(self, out, e, m):
        out.line(e, "%%s%s='%%s'" % m.name, '_pfx', '%s.c_str()' % m.name)


class StringKind(TextKind):
    name, outer = 'string', 'PyString'
    optional = encodes_marker = always_encode_ok = True
    test, what, get, node = 'IsString', 'is not a string', 'AsString()->content()', 'PyString'


class WStringKind(TextKind):
    name = 'wstring'
    test, what, get, node = 'IsWString', 'is not a wide string', 'AsWString()->content()', 'PyWString'


class SoftWStringKind(TextKind):
    """A wide string that also takes a string."""
    name = 'soft wstring'

    def decode(self, out, e, m, src):
        out.either(e, m, src, ('IsWString', ['{n} = {src}->AsWString()->content();']),
                   ('IsString', ['{n} = {src}->AsString()->content();']), 'is not a wide string')

    def encode(self, out, e, m):
        return 'new PyWString(%s)' % m.name


class HeldKind(Kind):
    """A shared value of the tree, held through a counted reference."""
    default = 'nullptr'
    pointer = shared = True
    node = None        # its C++ class, for copies

    def literal(self, m, token):
        if token != ('word', 'null'):
            raise DefError('%s: %s of kind %s takes null, not %r' % (m.where, m.name, self.name, token[1]))
        return 'nullptr'

    def assign(self, e, m):
        n = m.name
        e('PyDecRef(%s);' % n)
        e('%s = oth.%s == nullptr ? nullptr : new %s(*oth.%s);' % (n, n, self.node, n))


class BufferKind(HeldKind):
    """A buffer, or a string copied into a new one."""
    name, cxx, node = 'buffer', 'PyBuffer*', 'PyBuffer'

    def decode(self, out, e, m, src):
        e('PyDecRef(%s);' % m.name)
        e('%s = nullptr;' % m.name)
        out.either(e, m, src, ('IsBuffer', ['{n} = {src}->AsBuffer();', 'PyIncRef({n});']),
                   ('IsString', ['{n} = new PyBuffer(*{src}->AsString());']), 'is not a buffer')

    def encode(self, out, e, m):
        return out.give_held(e, m, ' is NULL! hacking in an empty buffer.', 'new PyBuffer(0, 0)')

    def dump(self, out, e, m):
        out.line(e, '%%s%s: ' % m.name, '_pfx')
        e('if (%s != nullptr)' % m.name)
        e('    %s->Dump(_type, (std::string(_pfx) + "    ").c_str());' % m.name)


class RawKind(HeldKind):
    """Any value, shared as it is."""
    name, cxx = 'raw', 'PyRep*'
    dump_with_ok = True

    def decode(self, out, e, m, src):
        e('PyDecRef(%s);' % m.name)
        e('%s = %s;' % (m.name, src))
        e('PyIncRef(%s);' % m.name)

    def encode(self, out, e, m):
        return out.give_held(e, m, ' is NULL! hacking in a PyNone', 'new PyNone()')

    def dump(self, out, e, m):
        out.dump_held(e, m, 'REP')

    def assign(self, e, m):
        e('PyDecRef(%s);' % m.name)
        e('%s = oth.%s;' % (m.name, m.name))
        e('PyIncRef(%s);' % m.name)


class ContainerKind(HeldKind):
    """A list, tuple or dict value, shared."""
    keep_on_failure_ok = dump_with_ok = True
    test = cast = what = null_tail = null_node = null_word = None

    def decode(self, out, e, m, src):
        out.take_held(e, m, src, self.test, self.cast, self.what)

    def encode(self, out, e, m):
        return out.give_held(e, m, self.null_tail, self.null_node)

    def dump(self, out, e, m):
        out.dump_held(e, m, self.null_word)


class ListKind(ContainerKind):
    """Optional, an empty list encodes as None and a null one as an empty list."""
    name, cxx, node, outer = 'list', 'PyList*', 'PyList', 'PyList'
    optional = True
    test, cast, what = 'IsList', 'AsList', 'is not a list'
    null_tail, null_node, null_word = ' is NULL! hacking in an empty list.', 'new PyList()', 'LIST'

    def encode(self, out, e, m):
        if not m.optional:
            return ContainerKind.encode(self, out, e, m)
        n = m.name
        var = e.fresh(n)
        e('PyRep* %s;' % var)
        e('if (%s == nullptr) {' % n)
        e.ind += 1
        out.warn_null(e, m, self.null_tail)
        e('%s = new PyList();' % var)
        e.ind -= 1
        e('} else if (%s->empty()) {' % n)
        e('    %s = new PyNone();' % var)
        e('} else {')
        e('    PyIncRef(%s);' % n)
        e('    %s = %s;' % (var, n))
        e('}')
        return var


class TupleKind(ContainerKind):
    name, cxx, node, outer = 'tuple', 'PyTuple*', 'PyTuple', 'PyTuple'
    test, cast, what = 'IsTuple', 'AsTuple', 'is not a tuple'
    null_tail, null_node, null_word = ' is NULL! hacking in an empty tuple.', 'new PyTuple(0)', 'TUPLE'


class DictKind(ContainerKind):
    name, cxx, node, outer = 'dict', 'PyDict*', 'PyDict', 'PyDict'
    test, cast, what = 'IsDict', 'AsDict', 'is not a dict'
    null_tail, null_node, null_word = ' is NULL! hacking in an empty dict.', 'new PyDict()', 'DICT'


class ExtendedObjectKind(HeldKind):
    """The client's password object: shared, copied as a PasswordString, never dumped."""
    name, cxx = 'extended object', 'PyObjectEx*'
    optional = encodes_marker = takes_class = True

    def decode(self, out, e, m, src):
        out.take_held(e, m, src, 'IsObjectEx', 'AsObjectEx', 'is the wrong type')

    def encode(self, out, e, m):
        return out.give_held(e, m, None, 'new PyNone()')

    def dump(self, out, e, m):
        pass

    def assign(self, e, m):
        n = m.name
        e('PyDecRef(%s);' % n)
        e('%s = oth.%s == nullptr ? nullptr : PacketCopyObjectEx(oth.%s);' % (n, n, n))


class SequenceKind(Kind):
    """A list of integers or of strings, held as a vector."""
    numbered = True
    outer = 'PyList'
    item_cxx = item_test = item_get = item_what = item_node = heading = item_line = None

    def decode(self, out, e, m, src):
        n = m.name
        out.check_kind(e, m, src, 'IsList', 'is not a list')
        e('%s.clear();' % n)
        lst = e.fresh('list')
        e('PyList* %s = %s->AsList();' % (lst, src))
        i = e.fresh('i')
        e('for (size_t %s = 0; %s < %s->size(); ++%s) {' % (i, i, lst, i))
        e.ind += 1
        it = e.fresh('item')
        e('PyRep* %s = %s->GetItem(%s);' % (it, lst, i))
        e('if (!PacketIs(%s, &PyRep::%s)) {' % (it, self.item_test))
        e.ind += 1
        out.fail(e, 'Element %%u in list list_%d %s: %%s' % (m.num, self.item_what),
                 'static_cast<unsigned>(%s)' % i, 'PacketTypeName(%s)' % it)
        e.ind -= 1
        e('}')
        e('%s.push_back(%s->%s);' % (n, it, self.item_get))
        e.ind -= 1
        e('}')

    def encode(self, out, e, m):
        var = e.fresh(m.name)
        e('PyList* %s = new PyList();' % var)
        e('for (%s _item : %s)' % (self.item_cxx, m.name))
        e('    %s->AddItem(new %s(_item));' % (var, self.item_node))
        return var

    def dump(self, out, e, m):
        out.dump_count(e, m, self.heading)
        e('for (size_t _i = 0; _i < %s.size(); ++_i) {' % m.name)
        e.ind += 1
        out.line(e, self.item_line, '_pfx', 'static_cast<int>(_i)', self.item_arg % m.name)
        e.ind -= 1
        e('}')


class IntListKind(SequenceKind):
    name, cxx, item_cxx = 'int list', 'std::vector<int32_t>', 'int32_t'
    item_test, item_get, item_what, item_node = 'IsInt', 'AsInt()->value()', 'is not an integer', 'PyInt'
    heading, item_line, item_arg = 'Integer list', '%s   [%02d] %d', '%s[_i]'


class StringListKind(SequenceKind):
    name, cxx, item_cxx = 'string list', 'std::vector<std::string>', 'const std::string&'
    item_test, item_get, item_what, item_node = 'IsString', 'AsString()->content()', 'is not a string', 'PyString'
    heading, item_line, item_arg = 'String list', '%s   [%02d] %s', '%s[_i].c_str()'


class MapKind(Kind):
    """A dict held as an ordered map, its entries checked in the dict's order."""
    numbered = True
    outer = 'PyDict'

    def decode(self, out, e, m, src):
        out.check_kind(e, m, src, 'IsDict', 'is not a dict')
        self.clear(e, m)
        d = e.fresh('dict')
        e('PyDict* %s = %s->AsDict();' % (d, src))
        idx = e.fresh('index')
        e('uint32_t %s = 0;' % idx)
        cur = e.fresh('cur')
        e('for (PyDict::const_iterator %s = %s->begin(); %s != %s->end(); ++%s, ++%s) {' % (cur, d, cur, d, cur, idx))
        e.ind += 1
        self.store(out, e, m, cur, idx)
        e.ind -= 1
        e('}')

    def encode(self, out, e, m):
        var = e.fresh(m.name)
        e('PyDict* %s = new PyDict();' % var)
        e('for (const auto& _entry : %s) {' % m.name)
        self.encode_entry(e, var)
        e('}')
        return var

    def dump(self, out, e, m):
        out.dump_count(e, m, 'Dictionary')
        e('for (const auto& _entry : %s) {' % m.name)
        e.ind += 1
        self.dump_entry(out, e)
        e.ind -= 1
        e('}')


class ValueMapKind(MapKind):
    """A map whose values are shared values of the tree."""
    key_test = key_get = key_what = key_node = None
    key_line = value_indent = None

    def clear(self, e, m):
        e('PacketClearMap(%s);' % m.name)

    def store(self, out, e, m, cur, idx):
        out.check(e, 'PacketIs(%s->first, &PyRep::%s)' % (cur, self.key_test),
                  'Key %%u in dict dict_%d %s: %%s' % (m.num, self.key_what), idx, 'PacketTypeName(%s->first)' % cur)
        e('PyIncRef(%s->second);' % cur)
        e('PacketMapStore(%s, %s->first->%s, %s->second);' % (m.name, cur, self.key_get, cur))

    def encode_entry(self, e, var):
        e('    PyIncRef(_entry.second);')
        e('    %s->SetItem(new %s(_entry.first), _entry.second);' % (var, self.key_node))

    def dump_entry(self, out, e):
        out.line(e, self.key_line, '_pfx', self.key_arg)
        e('if (_entry.second != nullptr)')
        e('    _entry.second->Dump(_type, (std::string(_pfx) + "%s").c_str());' % (' ' * self.value_indent))

    def assign(self, e, m):
        e('PacketClearMap(%s);' % m.name)
        e('for (const auto& _entry : oth.%s) {' % m.name)
        e('    PyIncRef(_entry.second);')
        e('    %s[_entry.first] = _entry.second;' % m.name)
        e('}')

    def release(self, e, m):
        e('PacketClearMap(%s);' % m.name)


class IntMapKind(ValueMapKind):
    name, cxx = 'int map', 'std::map<int32_t, PyRep*>'
    key_test, key_get, key_what, key_node = 'IsInt', 'AsInt()->value()', 'is not an integer', 'PyInt'
    key_line, key_arg, value_indent = '%s   Key: %u', 'static_cast<uint32_t>(_entry.first)', 8


class StringMapKind(ValueMapKind):
    name, cxx = 'string map', 'std::map<std::string, PyRep*>'
    key_test, key_get, key_what, key_node = 'IsString', 'AsString()->content()', 'is not a string', 'PyString'
    key_line, key_arg, value_indent = '%s Key: %s', '_entry.first.c_str()', 6


class IntIntMapKind(MapKind):
    name, cxx = 'int-int map', 'std::map<int32_t, int32_t>'

    def clear(self, e, m):
        e('%s.clear();' % m.name)

    def store(self, out, e, m, cur, idx):
        out.check(e, 'PacketIs(%s->first, &PyRep::IsInt)' % cur, 'Key %%u in dict dict_%d is not Int: %%s' % m.num, idx,
                  'PacketTypeName(%s->first)' % cur)
        out.check(e, 'PacketIs(%s->second, &PyRep::IsInt)' % cur, 'Value %%d in dict dict_%d is not Int: %%s' % m.num,
                  'static_cast<int>(%s)' % idx, 'PacketTypeName(%s->second)' % cur)
        e('%s[%s->first->AsInt()->value()] = %s->second->AsInt()->value();' % (m.name, cur, cur))

    def encode_entry(self, e, var):
        e('    %s->SetItem(new PyInt(_entry.first), new PyInt(_entry.second));' % var)

    def dump_entry(self, out, e):
        out.line(e, '%s   Key: %u -> Value: %u', '_pfx', 'static_cast<uint32_t>(_entry.first)',
                 'static_cast<uint32_t>(_entry.second)')


class ElementKind(Kind):
    """Another message class, held by value."""
    name = 'element'
    takes_class = True

    def member_type(self, m):
        return m.cls

    def decode(self, out, e, m, src):
        e('if (%s == nullptr || !%s.Decode(%s)) {' % (src, m.name, src))
        e.ind += 1
        out.fail(e, 'unable to decode element %s' % m.name)
        e.ind -= 1
        e('}')

    def encode(self, out, e, m):
        # Encoded in its place, so nested warnings keep the definition's order.
        var = e.fresh(m.name)
        e('PyRep* %s = %s.Encode();' % (var, m.name))
        return var

    def dump(self, out, e, m):
        out.line(e, '%%s%s:' % m.name, '_pfx')
        e('%s.Dump(_type, (std::string(_pfx) + "    ").c_str());' % m.name)


class ElementPointerKind(Kind):
    """Another message class, owned through a pointer; it stays held after a failed Decode."""
    name = 'element pointer'
    default = 'nullptr'
    pointer = takes_class = True

    def member_type(self, m):
        return m.cls + '*'

    def decode(self, out, e, m, src):
        n = m.name
        e('delete %s;' % n)
        e('%s = new %s();' % (n, m.cls))
        e('if (%s == nullptr || !%s->Decode(%s)) {' % (src, n, src))
        e.ind += 1
        out.fail(e, 'unable to decode element %s' % n)
        e.ind -= 1
        e('}')

    def encode(self, out, e, m):
        return out.give_held(e, m, ' is NULL! hacking in a PyNone', 'new PyNone()',
                             ['{var} = %s->Encode();' % m.name])

    def dump(self, out, e, m):
        n = m.name
        out.line(e, '%%s%s:' % n, '_pfx')
        e('if (%s == nullptr) {' % n)
        e.ind += 1
        out.line(e, '%s    ERROR: NULL OBJECT!', '_pfx')
        e.ind -= 1
        e('} else {')
        e('    %s->Dump(_type, (std::string(_pfx) + "    ").c_str());' % n)
        e('}')

    def assign(self, e, m):
        n = m.name
        e('delete %s;' % n)
        e('%s = oth.%s == nullptr ? nullptr : new %s(*oth.%s);' % (n, n, m.cls, n))

    def release(self, e, m):
        e('delete %s;' % m.name)


KINDS = {k.name: k for k in (
    IntKind(), LongKind(), RealKind(), BoolKind(), SoftBoolKind(), StringKind(), WStringKind(), SoftWStringKind(),
    BufferKind(), RawKind(), ListKind(), TupleKind(), DictKind(), IntListKind(), StringListKind(), IntMapKind(),
    StringMapKind(), IntIntMapKind(), ElementKind(), ElementPointerKind(), ExtendedObjectKind())}


def kind_of(words, name, where):
    """The kind and class named by a member's kind words ("element pointer C", or just C)."""
    text = ' '.join(words)
    if text in KINDS and not KINDS[text].takes_class:
        return KINDS[text], None
    for kind in KINDS.values():
        if kind.takes_class and words[:-1] == kind.name.split() and len(words) > 1:
            return kind, words[-1]
    if len(words) == 1 and words[0] not in KINDS:
        return KINDS['element'], words[0]
    raise DefError('%s: unknown kind %r of member %s (kinds: %s)' % (where, text, name, ', '.join(KINDS)))


# ---------------------------------------------------------------------------
# Parts of a definition: the member and one class per structural part.


class Part:
    num = None
    outer = 'PyRep'

    def children(self):
        return []

    def number(self, counter):
        """Takes the next number, then numbers the contents in order."""
        if self.takes_number():
            self.num = counter[0]
            counter[0] += 1
        for p in self.children():
            p.number(counter)

    def takes_number(self):
        return True

    def members(self, out):
        for p in self.children():
            p.members(out)
        return out

    def dump(self, out, e):
        for p in self.children():
            p.dump(out, e)


class Member(Part):
    def __init__(self, name, kind, cls, where):
        self.name, self.kind, self.cls, self.where = name, kind, cls, where
        self.optional = False
        self.marker_cxx = None     # C++ of the marker of an optional member
        self.default_cxx = None    # C++ of the definition's default

    @property
    def outer(self):
        return self.kind.outer

    def takes_number(self):
        return self.kind.numbered

    def members(self, out):
        out.append(self)
        return out

    def initial(self):
        """The constructor's initialiser, or None."""
        return self.default_cxx if self.default_cxx is not None else self.kind.default

    def decode(self, out, e, src):
        if self.optional:
            e('if (PacketIs(%s, &PyRep::IsNone)) {' % src)
            e.ind += 1
            self.kind.decode_none(out, e, self)
            e.ind -= 1
            e('} else {')
            e.ind += 1
        self.kind.decode(out, e, self, src)
        if self.optional:
            e.ind -= 1
            e('}')

    def encode(self, out, e):
        var = e.fresh(self.name)
        if self.optional and self.kind.encodes_marker and self.name not in out.c.always_encode:
            e('PyRep* %s;' % var)
            e('if (%s == %s) {' % (self.name, self.marker_cxx))
            e('    %s = new PyNone();' % var)
            e('} else {')
            e.ind += 1
            e('%s = %s;' % (var, self.kind.encode(out, e, self)))
            e.ind -= 1
            e('}')
            return var
        return self.kind.encode(out, e, self)

    def dump(self, out, e):
        if self.name not in out.c.secrets:
            self.kind.dump(out, e, self)


class SequencePart(Part):
    """A tuple or a fixed-size list part: exactly its items, in order."""
    cls = test = what = prefix = None

    def __init__(self, items):
        self.items = items

    @property
    def outer(self):
        return self.cls

    def children(self):
        return self.items

    def decode(self, out, e, src):
        nm = '%s%d' % (self.prefix, self.num)
        out.check_is(e, src, self.test, '%s %s: %%s' % (nm, self.what))
        var = e.fresh(nm)
        e('%s* %s = %s->As%s();' % (self.cls, var, src, self.cls[2:]))
        e('if (%s->size() != %d) {' % (var, len(self.items)))
        e.ind += 1
        out.fail(e, '%s is the wrong size: expected %d, but got %%lu' % (nm, len(self.items)),
                 'static_cast<unsigned long>(%s->size())' % var)
        e.ind -= 1
        e('}')
        for idx, it in enumerate(self.items):
            v = e.fresh('v')
            e('PyRep* %s = %s->GetItem(%d);' % (v, var, idx))
            it.decode(out, e, v)

    def encode(self, out, e):
        var = e.fresh(self.prefix)
        items = [it.encode(out, e) for it in self.items]
        e('%s* %s = new %s(%d);' % (self.cls, var, self.cls, len(items)))
        for idx, x in enumerate(items):
            e('%s->SetItem(%d, %s);' % (var, idx, x))
        return var


class TuplePart(SequencePart):
    cls, test, what, prefix = 'PyTuple', 'IsTuple', 'is the wrong type', 'tuple'


class ListPart(SequencePart):
    cls, test, what, prefix = 'PyList', 'IsList', 'is not a list', 'list'


class LiteralPart(Part):
    """A fixed text: a string, or a token."""
    outer = test = what = prefix = text_of = label = None

    def __init__(self, text):
        self.text = text

    def decode(self, out, e, src):
        nm = '%s%d' % (self.prefix, self.num)
        found = self.text_of % src
        out.check_is(e, src, self.test, '%s is not %s: %%s' % (nm, self.what))
        out.check(e, '(%s == %s)' % (found, cstr(self.text)),
                  "expected %s to be '%s', but it's '%%s'" % (nm, fmt(self.text)), found + '.c_str()')

    def encode(self, out, e):
        return 'new %s(%s)' % (self.outer, cstr(self.text))

    def dump(self, out, e):
        out.line(e, "%%s%s '%s'" % (self.label, fmt(self.text)), '_pfx')


class StringPart(LiteralPart):
    outer, test, what, prefix, label = 'PyString', 'IsString', 'a string', 'string_', 'String'
    text_of = '%s->AsString()->content()'


class TokenPart(LiteralPart):
    outer, test, what, prefix, label = 'PyToken', 'IsToken', 'a token', 'token_', 'Token'
    text_of = '%s->AsToken()->GetValue()'


class NonePart(Part):
    outer = 'PyNone'

    def takes_number(self):
        return False

    def decode(self, out, e, src):
        out.check_is(e, src, 'IsNone', 'expecting a None but got a %s')

    def encode(self, out, e):
        return 'new PyNone()'


class ObjectPart(Part):
    """An object: its type name (a literal string, numbered after the object) and its argument."""
    outer = 'PyObject'

    def __init__(self, type_name, arg):
        self.type_name = type_name
        self.name_part = StringPart(type_name)
        self.arg = arg

    def children(self):
        return [self.name_part, self.arg]

    def decode(self, out, e, src):
        nm = 'obj_%d' % self.num
        out.check_is(e, src, 'IsObject', '%s is the wrong type: %%s' % nm)
        var = e.fresh(nm)
        e('PyObject* %s = %s->AsObject();' % (var, src))
        self.name_part.decode(out, e, '%s->GetType()' % var)
        v = e.fresh('v')
        e('PyRep* %s = %s->GetArgs();' % (v, var))
        self.arg.decode(out, e, v)

    def encode(self, out, e):
        arg = self.arg.encode(out, e)
        var = e.fresh('obj')
        e('PyObject* %s = new PyObject(new PyString(%s), %s);' % (var, cstr(self.type_name), arg))
        return var

    def dump(self, out, e):
        out.line(e, '%sObject:', '_pfx')
        Part.dump(self, out, e)


class WrapperPart(Part):
    """A part that holds one inner part: a substream or a substruct."""

    def __init__(self, inner):
        self.inner = inner

    def children(self):
        return [self.inner]

    def encode(self, out, e):
        inner = self.inner.encode(out, e)
        var = e.fresh('ss')
        e('%s* %s = new %s(%s);' % (self.outer, var, self.outer, inner))
        return var


class SubStreamPart(WrapperPart):
    """Marshalled inside a substream; unmarshalled in place on Decode."""
    outer = 'PySubStream'

    def decode(self, out, e, src):
        nm = 'ss_%d' % self.num
        out.check_is(e, src, 'IsSubStream', '%s is not a substream: %%s' % nm)
        var = e.fresh(nm)
        e('PySubStream* %s = %s->AsSubStream();' % (var, src))
        e('if (%s->GetDecoded() == nullptr)' % var)
        e('    %s->DecodeData();' % var)
        e('if (%s->GetDecoded() == nullptr) {' % var)
        e.ind += 1
        out.fail(e, 'Unable to decode %s' % nm)
        e.ind -= 1
        e('}')
        v = e.fresh('v')
        e('PyRep* %s = %s->GetDecoded();' % (v, var))
        self.inner.decode(out, e, v)


class SubStructPart(WrapperPart):
    outer = 'PySubStruct'

    def decode(self, out, e, src):
        nm = 'ss_%d' % self.num
        out.check_is(e, src, 'IsSubStruct', '%s is not a substruct: %%s' % nm)
        v = e.fresh('v')
        e('PyRep* %s = %s->AsSubStruct()->sub();' % (v, src))
        self.inner.decode(out, e, v)


class DictPart(Part):
    """A keyed dict: literal keys, each to a part; undeclared keys refused unless skipped."""
    outer = 'PyDict'

    def __init__(self, entries, skip):
        self.entries = entries
        self.skip = skip

    def children(self):
        return [p for _, p in self.entries]

    def decode(self, out, e, src):
        nm = 'dict%d' % self.num
        out.check_is(e, src, 'IsDict', '%s is the wrong type: %%s' % nm)
        var = e.fresh(nm)
        seen = e.fresh('seen')
        e('PyDict* %s = %s->AsDict();' % (var, src))
        e('bool %s[%d] = {};' % (seen, len(self.entries)))
        cur = e.fresh('cur')
        e('for (PyDict::const_iterator %s = %s->begin(); %s != %s->end(); ++%s) {' % (cur, var, cur, var, cur))
        e.ind += 1
        out.check_is(e, '%s->first' % cur, 'IsString', 'a key in %s is the wrong type: %%s' % nm)
        key = e.fresh('key')
        e('const std::string& %s = %s->first->AsString()->content();' % (key, cur))
        for idx, (k, part) in enumerate(self.entries):
            e('%sif (%s == %s) {' % ('' if idx == 0 else '} else ', key, cstr(k)))
            e.ind += 1
            e('%s[%d] = true;' % (seen, idx))
            v = e.fresh('v')
            e('PyRep* %s = %s->second;' % (v, cur))
            part.decode(out, e, v)
            e.ind -= 1
        e('} else {')
        e.ind += 1
        if self.skip or out.c.skip_unknown:
            e('continue;')
        else:
            out.fail(e, "Unknown key string '%%s' in %s" % nm, '%s.c_str()' % key)
        e.ind -= 1
        e('}')
        e.ind -= 1
        e('}')
        for idx, (k, _) in enumerate(self.entries):
            out.check(e, '%s[%d]' % (seen, idx), "Missing dict entry '%s' in %s" % (fmt(k), nm))

    def encode(self, out, e):
        var = e.fresh('dict')
        e('PyDict* %s = new PyDict();' % var)
        for key, part in self.entries:
            x = part.encode(out, e)
            e('%s->SetItemString(%s, %s);' % (var, cstr(key), x))
        return var


# ---------------------------------------------------------------------------
# Reading definitions


TOKEN_RE = re.compile(r'''
    (?P<ws>\s+)
  | (?P<comment>\#.*)
  | (?P<arrow>->|\u2192)
  | (?P<str>"(?:[^"\\]|\\.)*")
  | (?P<num>-?\d+(?:\.\d+)?)
  | (?P<word>`?[A-Za-z_][A-Za-z0-9_.\-]*`?)
  | (?P<punct>[()\[\]{},:=])
''', re.VERBOSE)


def tokenize(text, where):
    """Tokens (kind, value, where) of one line."""
    toks = []
    pos = 0
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise DefError('%s: cannot read %r' % (where, text[pos:pos + 20]))
        pos = m.end()
        kind = m.lastgroup
        if kind in ('ws', 'comment'):
            continue
        val = m.group(kind)
        if kind == 'str':
            val = bytes(val[1:-1], 'utf-8').decode('unicode_escape')
        elif kind == 'word':
            val = val.strip('`')
        toks.append((kind, val, where))
    return toks


def shown(tok):
    kind, val, _ = tok
    if kind == 'end':
        return 'the end of the definition'
    return '"%s"' % val if kind == 'str' else repr(val)


STRUCTURE_WORDS = ('None', 'Token', 'Object', 'SubStream', 'SubStruct')


class Parser:
    """Reads one definition's shape from its tokens."""

    def __init__(self, toks, end_where):
        self.toks = toks + [('end', None, end_where)]
        self.i = 0

    def peek(self, k=0):
        return self.toks[min(self.i + k, len(self.toks) - 1)]

    def at(self, kind, val=None):
        t = self.peek()
        return t[0] == kind and (val is None or t[1] == val)

    def take(self, kind=None, val=None, what=None):
        t = self.peek()
        if (kind and t[0] != kind) or (val is not None and t[1] != val):
            wanted = what or (repr(val) if val is not None else {'str': 'a quoted text', 'word': 'a name'}[kind])
            raise DefError('%s: expected %s, found %s' % (t[2], wanted, shown(t)))
        self.i += 1
        return t

    def parse_part(self):
        t = self.peek()
        kind, val, where = t
        if t[:2] == ('punct', '('):
            return TuplePart(self.parse_seq('(', ')'))
        if t[:2] == ('punct', '['):
            return ListPart(self.parse_seq('[', ']'))
        if t[:2] == ('punct', '{'):
            return self.parse_dict()
        if t[:2] == ('punct', ':'):
            raise DefError('%s: a member has no name before its kind' % where)
        if kind == 'str':
            self.take()
            return StringPart(val)
        if kind == 'word':
            if self.peek(1)[:2] == ('punct', ':'):
                return self.parse_member()
            if val == 'None':
                self.take()
                return NonePart()
            if val == 'Token':
                self.take()
                return TokenPart(self.take('str')[1])
            if val in ('Object', 'SubStream', 'SubStruct'):
                self.take()
                self.take('punct', '(')
                if val == 'Object':
                    name = self.take('str', what='the quoted type name of the object')[1]
                    self.take('punct', ',')
                    part = ObjectPart(name, self.parse_part())
                else:
                    part = (SubStreamPart if val == 'SubStream' else SubStructPart)(self.parse_part())
                self.take('punct', ')')
                return part
            raise DefError('%s: %r is no part: a member is written name: kind' % (where, val))
        raise DefError('%s: expected a part, found %s' % (where, shown(t)))

    def parse_seq(self, open_, close):
        self.take('punct', open_)
        items = []
        if not self.at('punct', close):
            items.append(self.parse_part())
            while self.at('punct', ','):
                self.take()
                items.append(self.parse_part())
        self.take('punct', close, what="',' or %r" % close)
        return items

    def parse_dict(self):
        self.take('punct', '{')
        entries = []
        while True:
            key_tok = self.take('str', what='a quoted key')
            key = key_tok[1]
            if key in [k for k, _ in entries]:
                raise DefError('%s: the dict declares the key "%s" twice' % (key_tok[2], key))
            self.take('punct', ':')
            t = self.peek()
            if t[0] == 'word' and self.peek(1)[:2] != ('punct', ':') and t[1] not in STRUCTURE_WORDS:
                part = self.parse_member_rest(key, key_tok[2])
            else:
                part = self.parse_part()
            entries.append((key, part))
            if self.at('punct', ','):
                self.take()
                continue
            break
        self.take('punct', '}', what="',' or '}'")
        skip = False
        if self.at('word', 'skipping'):
            self.take()
            skip = True
        return DictPart(entries, skip)

    def parse_member(self):
        _, name, where = self.take('word')
        self.take('punct', ':')
        return self.parse_member_rest(name, where)

    def parse_member_rest(self, name, where):
        check_identifier(name, 'member name', where)
        words = []
        while self.at('word') and self.peek()[1] != 'None':
            words.append(self.take()[1])
        if not words:
            raise DefError('%s: member %s has no kind' % (where, name))
        kind, cls = kind_of(words, name, where)
        m = Member(name, kind, cls, where)
        if self.at('word', 'None'):
            self.take()
            self.take('arrow', what="'->' and the marker")
            if not kind.optional:
                raise DefError('%s: %s of kind %s cannot be optional' % (where, name, kind.name))
            m.optional = True
            m.marker_cxx = kind.literal(m, self.take_value())
        if self.at('punct', '='):
            self.take()
            m.default_cxx = kind.literal(m, self.take_value())
        return m

    def take_value(self):
        t = self.peek()
        if t[0] not in ('word', 'num', 'str'):
            raise DefError('%s: expected a value, found %s' % (t[2], shown(t)))
        self.i += 1
        return t[:2]


class ClassDef:
    def __init__(self, name, shape, where):
        self.name = name
        self.shape = shape
        self.where = where
        self.secrets = set()
        self.skip_unknown = False
        self.always_encode = set()
        self.keep_on_failure = set()
        self.dump_with = {}
        shape.number([0])
        self.members = shape.members([])
        seen = set()
        for m in self.members:
            if m.name in seen:
                raise DefError('%s: %s declares the member %s twice' % (m.where, name, m.name))
            seen.add(m.name)
        self.by_name = {m.name: m for m in self.members}

    def member(self, n, where):
        if n not in self.by_name:
            raise DefError('%s: %s has no member %r' % (where, self.name, n))
        return self.by_name[n]


# Options: each takes the class, the text after the option's name and the line's place.

def member_names(c, rest, where, option):
    names = [n.strip() for n in rest.split(',')]
    if names == ['']:
        raise DefError('%s: %s names no member' % (where, option))
    return [c.member(n, where) for n in names]


def option_secret(c, rest, where):
    for m in member_names(c, rest, where, 'secret'):
        c.secrets.add(m.name)


def option_skip_unknown_keys(c, rest, where):
    if rest:
        raise DefError('%s: skip-unknown-keys takes nothing, found %r' % (where, rest))
    c.skip_unknown = True


def option_always_encode(c, rest, where):
    for m in member_names(c, rest, where, 'always-encode'):
        if not m.optional or not m.kind.always_encode_ok:
            raise DefError('%s: always-encode: %s is not an optional int, long, real, bool or string member'
                           % (where, m.name))
        c.always_encode.add(m.name)


def option_keep_on_failure(c, rest, where):
    for m in member_names(c, rest, where, 'keep-on-failure'):
        if not m.kind.keep_on_failure_ok or m.optional:
            raise DefError('%s: keep-on-failure: %s is not a list, tuple or dict member' % (where, m.name))
        c.keep_on_failure.add(m.name)


def option_dump_with(c, rest, where):
    words = rest.split()
    if len(words) != 2:
        raise DefError('%s: dump-with takes a member and a function' % where)
    m = c.member(words[0], where)
    check_identifier(words[1], 'dump function', where)
    if not m.kind.dump_with_ok:
        raise DefError('%s: dump-with: %s of kind %s cannot be dumped by a function' % (where, m.name, m.kind.name))
    c.dump_with[m.name] = words[1]


OPTIONS = {
    'secret': option_secret,
    'skip-unknown-keys': option_skip_unknown_keys,
    'always-encode': option_always_encode,
    'keep-on-failure': option_keep_on_failure,
    'dump-with': option_dump_with,
}


def bracket_depth(toks):
    depth = 0
    for kind, val, _ in toks:
        if kind == 'punct' and val in '([{':
            depth += 1
        elif kind == 'punct' and val in ')]}':
            depth -= 1
    return depth


def parse_file(path):
    base = os.path.basename(path)
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    classes = []
    cur = None
    i = 0
    while i < len(lines):
        where = '%s:%d' % (base, i + 1)
        stripped = lines[i].strip()
        i += 1
        if not stripped or stripped.startswith('#'):
            continue
        if stripped.startswith('class ') or stripped == 'class':
            toks = tokenize(stripped[len('class'):], where)
            # The definition goes on until its brackets close.
            while bracket_depth(toks) > 0:
                if i >= len(lines):
                    raise DefError('%s: the definition is not closed: a bracket is still open at the end of the file'
                                   % where)
                toks += tokenize(lines[i], '%s:%d' % (base, i + 1))
                i += 1
            p = Parser(toks, toks[-1][2] if toks else where)
            name_tok = p.peek()
            if name_tok[0] != 'word':
                raise DefError('%s: the class has no name' % where)
            p.take()
            check_identifier(name_tok[1], 'class name', where)
            p.take('punct', '=', what="'=' and the shape after the class name")
            shape = p.parse_part()
            if not p.at('end'):
                t = p.peek()
                raise DefError('%s: %s after the end of the definition' % (t[2], shown(t)))
            cur = ClassDef(name_tok[1], shape, where)
            classes.append(cur)
            continue
        text = stripped.split('#', 1)[0].strip()
        option, _, rest = text.partition(' ')
        if option not in OPTIONS:
            raise DefError('%s: unknown option %r (a line is a class, a comment or one of: %s)'
                           % (where, option, ', '.join(OPTIONS)))
        if cur is None:
            raise DefError('%s: option %s before any class' % (where, option))
        OPTIONS[option](cur, rest.strip(), where)
    return classes


# ---------------------------------------------------------------------------
# C++ output of a class


class ClassGen:
    def __init__(self, cls):
        self.c = cls
        self.out = Out(cls)

    def header(self):
        c = self.c
        outer = c.shape.outer
        out = ['class %s' % c.name, '{', 'public:',
               '    %s();' % c.name,
               '    %s(const %s& oth);' % (c.name, c.name),
               '    %s& operator=(const %s& oth);' % (c.name, c.name),
               '    ~%s();' % c.name,
               '',
               '    bool Decode(PyRep* packet);',
               '    bool Decode(PyRep** packet);']
        if outer != 'PyRep':
            out.append('    bool Decode(%s** packet);' % outer)
        out += ['    void Dump(LogType _type, const char* _pfx = "") const;',
                '    %s* Encode() const;' % outer, '']
        for m in c.members:
            out.append('    %s %s;' % (m.kind.member_type(m), m.name))
        out.append('};')
        return '\n'.join(out)

    def source(self):
        c = self.c
        outer = c.shape.outer
        out = []
        # constructor
        inits = ['%s(%s)' % (m.name, m.initial()) for m in c.members if m.initial() is not None]
        out.append('%s::%s()%s\n{\n}\n' % (c.name, c.name, (' : ' + ', '.join(inits)) if inits else ''))
        # copy constructor
        inits = ['%s(nullptr)' % m.name for m in c.members if m.kind.pointer]
        out.append('%s::%s(const %s& oth)%s\n{\n    *this = oth;\n}\n' % (
            c.name, c.name, c.name, (' : ' + ', '.join(inits)) if inits else ''))
        # assignment
        e = Emitter()
        e('if (this == &oth)')
        e('    return *this;')
        for m in c.members:
            m.kind.assign(e, m)
        e('return *this;')
        out.append('%s& %s::operator=(const %s& oth)\n{\n%s\n}\n' % (c.name, c.name, c.name, e.text()))
        # destructor
        e = Emitter()
        for m in c.members:
            m.kind.release(e, m)
        out.append('%s::~%s()\n{\n%s\n}\n' % (c.name, c.name, e.text()))
        # decode
        e = Emitter()
        c.shape.decode(self.out, e, '_in')
        e('return true;')
        out.append('bool %s::Decode(PyRep* _in)\n{\n%s\n}\n' % (c.name, e.text()))
        consuming = ('bool %s::Decode(%s** packet)\n{\n    PyRep* in = *packet;\n    *packet = nullptr;\n'
                     '    const bool res = Decode(in);\n    PyDecRef(in);\n    return res;\n}\n')
        out.append(consuming % (c.name, 'PyRep'))
        if outer != 'PyRep':
            out.append(consuming % (c.name, outer))
        # dump
        e = Emitter()
        e('if (is_log_enabled(_type))')
        e('    LogTypePrint(_type, "%%s%s", _pfx);' % fmt(c.name))
        c.shape.dump(self.out, e)
        out.append('void %s::Dump(LogType _type, const char* _pfx) const\n{\n%s\n}\n' % (c.name, e.text()))
        # encode
        e = Emitter()
        x = c.shape.encode(self.out, e)
        if outer != 'PyRep' and isinstance(c.shape, Member):
            e('return static_cast<%s*>(%s);' % (outer, x))
        else:
            e('return %s;' % x)
        out.append('%s* %s::Encode() const\n{\n%s\n}\n' % (outer, c.name, e.text()))
        return '\n'.join(out)


def family_files(family, path, classes, home, prefix):
    """The header and source text of one definition file."""
    include_name = '%s/%s.h' % (prefix, family)
    needs = []
    for c in classes:
        for m in c.members:
            if m.cls is not None and m.kind.name != 'extended object':
                if m.cls not in home:
                    raise DefError('%s: member %s of %s has the unknown kind or class %r' % (m.where, m.name, c.name, m.cls))
                if home[m.cls] != family and home[m.cls] not in needs:
                    needs.append(home[m.cls])
    guard = 'QAX_GENERATED_' + re.sub(r'[^A-Za-z0-9]', '_', include_name).upper()
    gens = [ClassGen(c) for c in classes]
    hdr = ['// Generated from %s; do not edit.' % os.path.basename(path),
           '#ifndef ' + guard, '#define ' + guard, '',
           '#include "qax-common/packets/PacketUtil.h"']
    hdr += ['#include "%s/%s.h"' % (prefix, f) for f in needs]
    hdr.append('')
    hdr += [g.header() + '\n' for g in gens]
    hdr.append('#endif')
    body = ['// Generated from %s; do not edit.' % os.path.basename(path),
            '#include "%s"' % include_name, '']
    hooks = sorted({fn for c in classes for fn in c.dump_with.values()})
    if hooks:
        body += ['// Hand-written dumps of single members.']
        body += ['void %s(LogType type, const char* pfx, const PyRep* value);' % fn for fn in hooks]
        body.append('')
    body += [g.source() for g in gens]
    return '\n'.join(hdr) + '\n', '\n'.join(body) + '\n'


def main():
    if len(sys.argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    out_dir, prefix = sys.argv[1], sys.argv[2]
    files = sys.argv[3:]
    try:
        families = []
        home = {}
        for path in files:
            family = os.path.splitext(os.path.basename(path))[0]
            classes = parse_file(path)
            for c in classes:
                if c.name in home:
                    raise DefError('%s: class %s is defined twice' % (c.where, c.name))
                home[c.name] = family
            families.append((family, path, classes))
        outputs = []
        for family, path, classes in families:
            hdr, body = family_files(family, path, classes, home, prefix)
            outputs.append((os.path.join(out_dir, prefix, family + '.h'), hdr))
            outputs.append((os.path.join(out_dir, prefix, family + '.cpp'), body))
    except DefError as err:
        sys.stderr.write('generate.py: %s\n' % err)
        return 1
    for path, text in outputs:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
