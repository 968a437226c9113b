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
"""

import os
import re
import sys

# ---------------------------------------------------------------------------
# Parsing


class DefError(Exception):
    pass


TOKEN_RE = re.compile(r'''
    (?P<ws>\s+)
  | (?P<arrow>->|\u2192)
  | (?P<str>"(?:[^"\\]|\\.)*")
  | (?P<num>-?\d+(?:\.\d+)?)
  | (?P<word>`?[A-Za-z_][A-Za-z0-9_.\-]*`?)
  | (?P<punct>[()\[\]{},:=])
''', re.VERBOSE)


def tokenize(text, where):
    toks = []
    pos = 0
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise DefError('%s: cannot read %r' % (where, text[pos:pos + 20]))
        pos = m.end()
        kind = m.lastgroup
        if kind == 'ws':
            continue
        val = m.group(kind)
        if kind == 'str':
            val = bytes(val[1:-1], 'utf-8').decode('unicode_escape')
        elif kind == 'word':
            val = val.strip('`')
        toks.append((kind, val))
    toks.append(('end', None))
    return toks


SIMPLE_KINDS = {
    'int', 'long', 'real', 'bool', 'soft bool', 'string', 'wstring', 'soft wstring', 'buffer', 'raw',
    'list', 'tuple', 'dict', 'int list', 'string list', 'int map', 'string map', 'int-int map',
}
NUMBERED_KINDS = {'int list', 'string list', 'int map', 'string map', 'int-int map'}
OPTIONAL_KINDS = {'int', 'long', 'real', 'bool', 'string', 'list', 'extended object'}


class Part:
    def __init__(self, kind, **kw):
        self.kind = kind          # 'tuple', 'listpart', 'object', 'string', 'token', 'none', 'substream',
        self.__dict__.update(kw)  # 'substruct', 'dict', 'member'
        self.num = None


class Parser:
    def __init__(self, toks, where):
        self.toks = toks
        self.i = 0
        self.where = where

    def peek(self, k=0):
        return self.toks[self.i + k]

    def take(self, kind=None, val=None):
        t = self.toks[self.i]
        if (kind and t[0] != kind) or (val is not None and t[1] != val):
            raise DefError('%s: expected %s %s, found %r' % (self.where, kind, val or '', t[1]))
        self.i += 1
        return t

    def at(self, kind, val=None):
        t = self.peek()
        return t[0] == kind and (val is None or t[1] == val)

    def parse_part(self):
        t = self.peek()
        if t == ('punct', '('):
            return Part('tuple', items=self.parse_seq('(', ')'))
        if t == ('punct', '['):
            return Part('listpart', items=self.parse_seq('[', ']'))
        if t == ('punct', '{'):
            return self.parse_dict()
        if t[0] == 'str':
            self.take()
            return Part('string', text=t[1])
        if t[0] == 'word':
            w = t[1]
            if self.peek(1) == ('punct', ':'):
                return self.parse_member()
            if w == 'None':
                self.take()
                return Part('none')
            if w == 'Token':
                self.take()
                return Part('token', text=self.take('str')[1])
            if w in ('Object', 'SubStream', 'SubStruct'):
                self.take()
                self.take('punct', '(')
                if w == 'Object':
                    name = self.take('str')[1]
                    self.take('punct', ',')
                    arg = self.parse_part()
                    self.take('punct', ')')
                    return Part('object', type_name=name, arg=arg)
                inner = self.parse_part()
                self.take('punct', ')')
                return Part('substream' if w == 'SubStream' else 'substruct', inner=inner)
        raise DefError('%s: unexpected %r' % (self.where, t[1]))

    def parse_seq(self, open_, close):
        self.take('punct', open_)
        items = []
        if not self.at('punct', close):
            items.append(self.parse_part())
            while self.at('punct', ','):
                self.take()
                items.append(self.parse_part())
        self.take('punct', close)
        return items

    def parse_dict(self):
        self.take('punct', '{')
        entries = []
        while True:
            key = self.take('str')[1]
            self.take('punct', ':')
            t = self.peek()
            if t[0] == 'word' and self.peek(1) != ('punct', ':') and self.starts_kind():
                part = self.parse_member_rest(key)
            else:
                part = self.parse_part()
            entries.append((key, part))
            if self.at('punct', ','):
                self.take()
                continue
            break
        self.take('punct', '}')
        skip = False
        if self.at('word', 'skipping'):
            self.take()
            skip = True
        return Part('dict', entries=entries, skip=skip)

    def starts_kind(self):
        w = self.peek()[1]
        return w not in ('None', 'Token', 'Object', 'SubStream', 'SubStruct')

    def parse_member(self):
        name = self.take('word')[1]
        self.take('punct', ':')
        return self.parse_member_rest(name)

    def parse_member_rest(self, name):
        words = []
        while self.at('word') and self.peek()[1] != 'None':
            words.append(self.take()[1])
        if not words:
            raise DefError('%s: member %s has no kind' % (self.where, name))
        text = ' '.join(words)
        cls = None
        if text in SIMPLE_KINDS:
            kind = text
        elif words[:2] == ['element', 'pointer'] and len(words) == 3:
            kind, cls = 'element pointer', words[2]
        elif words[0] == 'element' and len(words) == 2:
            kind, cls = 'element', words[1]
        elif words[:2] == ['extended', 'object'] and len(words) == 3:
            kind, cls = 'extended object', words[2]
        elif len(words) == 1:
            kind, cls = 'element', words[0]
        else:
            raise DefError('%s: unknown kind %r of %s' % (self.where, text, name))
        m = Part('member', name=name, mkind=kind, cls=cls, optional=False, marker=None, default=None)
        if self.at('word', 'None'):
            self.take()
            self.take('arrow')
            t = self.take()
            m.optional = True
            m.marker = t[1]
            if kind not in OPTIONAL_KINDS:
                raise DefError('%s: %s of kind %s cannot be optional' % (self.where, name, kind))
        if self.at('punct', '='):
            self.take()
            m.default = self.take()[1]
        return m


def number_parts(part, counter):
    k = part.kind
    if k in ('tuple', 'listpart', 'string', 'token', 'substream', 'substruct', 'dict'):
        part.num = counter[0]
        counter[0] += 1
    elif k == 'object':
        part.num = counter[0]
        counter[0] += 1
    elif k == 'member' and part.mkind in NUMBERED_KINDS:
        part.num = counter[0]
        counter[0] += 1
    if k in ('tuple', 'listpart'):
        for it in part.items:
            number_parts(it, counter)
    elif k == 'object':
        part.name_part = Part('string', text=part.type_name)
        number_parts(part.name_part, counter)
        number_parts(part.arg, counter)
    elif k in ('substream', 'substruct'):
        number_parts(part.inner, counter)
    elif k == 'dict':
        for _, p in part.entries:
            number_parts(p, counter)


def members_of(part, out):
    k = part.kind
    if k == 'member':
        out.append(part)
    elif k in ('tuple', 'listpart'):
        for it in part.items:
            members_of(it, out)
    elif k == 'object':
        members_of(part.arg, out)
    elif k in ('substream', 'substruct'):
        members_of(part.inner, out)
    elif k == 'dict':
        for _, p in part.entries:
            members_of(p, out)
    return out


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
        number_parts(shape, [0])
        self.members = members_of(shape, [])
        names = [m.name for m in self.members]
        if len(names) != len(set(names)):
            raise DefError('%s: %s declares a member twice' % (where, name))


def parse_file(path):
    classes = []
    lines = open(path, encoding='utf-8').read().split('\n')
    i = 0
    cur = None
    while i < len(lines):
        raw = lines[i]
        line = raw.split('#', 1)[0] if not raw.strip().startswith('class') else raw
        line = re.sub(r'\s+#.*$', '', line) if '"' not in line else line
        stripped = line.strip()
        where = '%s:%d' % (os.path.basename(path), i + 1)
        i += 1
        if not stripped or stripped.startswith('#'):
            continue
        if stripped.startswith('class '):
            text = stripped[len('class '):]
            # continuation lines until brackets balance
            while text.count('(') + text.count('[') + text.count('{') > \
                    text.count(')') + text.count(']') + text.count('}'):
                if i >= len(lines):
                    raise DefError('%s: unbalanced definition' % where)
                text += ' ' + lines[i].strip()
                i += 1
            name, _, shape_text = text.partition('=')
            name = name.strip()
            p = Parser(tokenize(shape_text, where), where)
            shape = p.parse_part()
            p.take('end')
            cur = ClassDef(name, shape, where)
            classes.append(cur)
            continue
        if cur is None:
            raise DefError('%s: option before any class' % where)
        by_name = {m.name: m for m in cur.members}
        if stripped.startswith('secret '):
            for n in stripped[len('secret '):].split(','):
                n = n.strip()
                if n not in by_name:
                    raise DefError('%s: %s has no member %s' % (where, cur.name, n))
                cur.secrets.add(n)
        elif stripped == 'skip-unknown-keys':
            cur.skip_unknown = True
        elif stripped.startswith('always-encode '):
            for n in stripped[len('always-encode '):].split(','):
                n = n.strip()
                if n not in by_name:
                    raise DefError('%s: %s has no member %s' % (where, cur.name, n))
                if not by_name[n].optional or by_name[n].mkind in ('list', 'extended object'):
                    raise DefError('%s: %s is not an optional value member' % (where, n))
                cur.always_encode.add(n)
        elif stripped.startswith('keep-on-failure '):
            for n in stripped[len('keep-on-failure '):].split(','):
                n = n.strip()
                if n not in by_name:
                    raise DefError('%s: %s has no member %s' % (where, cur.name, n))
                if by_name[n].mkind not in ('list', 'tuple', 'dict') or by_name[n].optional:
                    raise DefError('%s: %s is not a list, tuple or dict member' % (where, n))
                cur.keep_on_failure.add(n)
        elif stripped.startswith('dump-with '):
            words = stripped.split()
            if len(words) != 3:
                raise DefError('%s: dump-with takes a member and a function' % where)
            n, fn = words[1], words[2]
            if n not in by_name:
                raise DefError('%s: %s has no member %s' % (where, cur.name, n))
            if by_name[n].mkind not in ('raw', 'list', 'tuple', 'dict'):
                raise DefError('%s: %s of kind %s cannot be dumped by a function' % (where, n, by_name[n].mkind))
            cur.dump_with[n] = fn
        else:
            raise DefError('%s: unknown option %r' % (where, stripped))
    return classes


# ---------------------------------------------------------------------------
# C++ output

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


CXX_TYPE = {
    'int': 'int32_t', 'long': 'int64_t', 'real': 'double', 'bool': 'bool', 'soft bool': 'bool',
    'string': 'std::string', 'wstring': 'std::string', 'soft wstring': 'std::string',
    'buffer': 'PyBuffer*', 'raw': 'PyRep*', 'list': 'PyList*', 'tuple': 'PyTuple*', 'dict': 'PyDict*',
    'int list': 'std::vector<int32_t>', 'string list': 'std::vector<std::string>',
    'int map': 'std::map<int32_t, PyRep*>', 'string map': 'std::map<std::string, PyRep*>',
    'int-int map': 'std::map<int32_t, int32_t>',
}
SHARED = {'buffer', 'raw', 'list', 'tuple', 'dict', 'extended object'}

# Member kinds that accept two value kinds: (test, statements) for each, and the failure text.
EITHER_KINDS = {
    'long': (('IsLong', ['{n} = {src}->AsLong()->value();']),
             ('IsInt', ['{n} = {src}->AsInt()->value();']), 'is not a long int'),
    'soft bool': (('IsBool', ['{n} = {src}->AsBool()->value();']),
                  ('IsInt', ['{n} = {src}->AsInt()->value() != 0;']), 'is not a boolean'),
    'soft wstring': (('IsWString', ['{n} = {src}->AsWString()->content();']),
                     ('IsString', ['{n} = {src}->AsString()->content();']), 'is not a wide string'),
    'buffer': (('IsBuffer', ['{n} = {src}->AsBuffer();', 'PyIncRef({n});']),
               ('IsString', ['{n} = new PyBuffer(*{src}->AsString());']), 'is not a buffer'),
}


def member_type(m):
    if m.mkind == 'element':
        return m.cls
    if m.mkind == 'element pointer':
        return m.cls + '*'
    if m.mkind == 'extended object':
        return 'PyObjectEx*'
    return CXX_TYPE[m.mkind]


def literal_value(m, v):
    """C++ expression of a marker or default value for the member."""
    k = m.mkind
    if v in ('null',):
        return 'nullptr'
    if v == 'empty':
        return 'std::string()' if k in ('string', 'wstring', 'soft wstring') else None
    if k in ('string', 'wstring', 'soft wstring'):
        return 'std::string(%s)' % cstr(v)
    if k == 'bool':
        return v
    if k == 'real':
        return v if '.' in v else v + '.0'
    if k == 'long':
        return 'INT64_C(%s)' % v
    return v


def default_value(m):
    if m.default is not None:
        return literal_value(m, m.default)
    k = m.mkind
    if k in ('int', 'long'):
        return '0'
    if k == 'real':
        return '0.0'
    if k in ('bool', 'soft bool'):
        return 'false'
    if k in SHARED or k == 'element pointer':
        return 'nullptr'
    return None


OUTER_OF_PART = {'tuple': 'PyTuple', 'dict': 'PyDict', 'object': 'PyObject', 'listpart': 'PyList',
                 'substruct': 'PySubStruct', 'substream': 'PySubStream', 'string': 'PyString',
                 'token': 'PyToken', 'none': 'PyNone'}
OUTER_OF_MEMBER = {'list': 'PyList', 'int list': 'PyList', 'string list': 'PyList', 'tuple': 'PyTuple',
                   'dict': 'PyDict', 'int map': 'PyDict', 'string map': 'PyDict', 'int-int map': 'PyDict',
                   'string': 'PyString'}


def outer_type(shape):
    """The node class that Encode returns and the typed Decode takes."""
    if shape.kind == 'member':
        return OUTER_OF_MEMBER.get(shape.mkind, 'PyRep')
    return OUTER_OF_PART[shape.kind]


class Emitter:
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


class Gen:
    def __init__(self, cls):
        self.c = cls

    # ---- Decode -----------------------------------------------------------
    def fail(self, e, tail, *args):
        e('if (is_log_enabled(NET__PACKET_ERROR))')
        a = ''.join(', ' + x for x in args)
        e('    LogTypePrint(NET__PACKET_ERROR, %s%s);' % (cstr(fmt('Decode %s failed: ' % self.c.name) + tail), a))
        e('return false;')

    def decode(self, e, p, src):
        k = p.kind
        if k == 'tuple' or k == 'listpart':
            pyt, test, what, nm = (('PyTuple', 'IsTuple', 'is the wrong type', 'tuple%d' % p.num) if k == 'tuple'
                                   else ('PyList', 'IsList', 'is not a list', 'list%d' % p.num))
            self.check(e, 'PacketIs(%s, &PyRep::%s)' % (src, test), '%s %s: %%s' % (nm, what), 'PacketTypeName(%s)' % src)
            var = e.fresh(nm)
            e('%s* %s = %s->As%s();' % (pyt, var, src, pyt[2:]))
            e('if (%s->size() != %d) {' % (var, len(p.items)))
            e.ind += 1
            self.fail(e, '%s is the wrong size: expected %d, but got %%lu' % (nm, len(p.items)),
                      'static_cast<unsigned long>(%s->size())' % var)
            e.ind -= 1
            e('}')
            for idx, it in enumerate(p.items):
                v = e.fresh('v')
                e('PyRep* %s = %s->GetItem(%d);' % (v, var, idx))
                self.decode(e, it, v)
        elif k == 'object':
            nm = 'obj_%d' % p.num
            self.check(e, 'PacketIs(%s, &PyRep::IsObject)' % src, '%s is the wrong type: %%s' % nm, 'PacketTypeName(%s)' % src)
            var = e.fresh(nm)
            e('PyObject* %s = %s->AsObject();' % (var, src))
            self.decode(e, p.name_part, '%s->GetType()' % var)
            v = e.fresh('v')
            e('PyRep* %s = %s->GetArgs();' % (v, var))
            self.decode(e, p.arg, v)
        elif k in ('string', 'token'):
            nm, test, text, what = (('string_%d' % p.num, 'IsString', '%s->AsString()->content()', 'a string')
                                    if k == 'string' else
                                    ('token_%d' % p.num, 'IsToken', '%s->AsToken()->GetValue()', 'a token'))
            self.check(e, 'PacketIs(%s, &PyRep::%s)' % (src, test), '%s is not %s: %%s' % (nm, what),
                       'PacketTypeName(%s)' % src)
            self.check(e, '(%s == %s)' % (text % src, cstr(p.text)),
                       "expected %s to be '%s', but it's '%%s'" % (nm, fmt(p.text)), (text % src) + '.c_str()')
        elif k == 'none':
            self.check(e, 'PacketIs(%s, &PyRep::IsNone)' % src, 'expecting a None but got a %s', 'PacketTypeName(%s)' % src)
        elif k == 'substream':
            nm = 'ss_%d' % p.num
            self.check(e, 'PacketIs(%s, &PyRep::IsSubStream)' % src, '%s is not a substream: %%s' % nm, 'PacketTypeName(%s)' % src)
            var = e.fresh(nm)
            e('PySubStream* %s = %s->AsSubStream();' % (var, src))
            e('if (%s->GetDecoded() == nullptr)' % var)
            e('    %s->DecodeData();' % var)
            e('if (%s->GetDecoded() == nullptr) {' % var)
            e.ind += 1
            self.fail(e, 'Unable to decode %s' % nm)
            e.ind -= 1
            e('}')
            v = e.fresh('v')
            e('PyRep* %s = %s->GetDecoded();' % (v, var))
            self.decode(e, p.inner, v)
        elif k == 'substruct':
            nm = 'ss_%d' % p.num
            self.check(e, 'PacketIs(%s, &PyRep::IsSubStruct)' % src, '%s is not a substruct: %%s' % nm, 'PacketTypeName(%s)' % src)
            v = e.fresh('v')
            e('PyRep* %s = %s->AsSubStruct()->sub();' % (v, src))
            self.decode(e, p.inner, v)
        elif k == 'dict':
            self.decode_dict(e, p, src)
        elif k == 'member':
            self.decode_member(e, p, src)

    def decode_dict(self, e, p, src):
        nm = 'dict%d' % p.num
        self.check(e, 'PacketIs(%s, &PyRep::IsDict)' % src, '%s is the wrong type: %%s' % nm, 'PacketTypeName(%s)' % src)
        var = e.fresh(nm)
        seen = e.fresh('seen')
        e('PyDict* %s = %s->AsDict();' % (var, src))
        e('bool %s[%d] = {};' % (seen, len(p.entries)))
        cur = e.fresh('cur')
        e('for (PyDict::const_iterator %s = %s->begin(); %s != %s->end(); ++%s) {' % (cur, var, cur, var, cur))
        e.ind += 1
        self.check(e, 'PacketIs(%s->first, &PyRep::IsString)' % cur, 'a key in %s is the wrong type: %%s' % nm, 'PacketTypeName(%s->first)' % cur)
        key = e.fresh('key')
        e('const std::string& %s = %s->first->AsString()->content();' % (key, cur))
        skip = p.skip or self.c.skip_unknown
        for idx, (k, part) in enumerate(p.entries):
            e('%sif (%s == %s) {' % ('' if idx == 0 else '} else ', key, cstr(k)))
            e.ind += 1
            e('%s[%d] = true;' % (seen, idx))
            v = e.fresh('v')
            e('PyRep* %s = %s->second;' % (v, cur))
            self.decode(e, part, v)
            e.ind -= 1
        e('} else {')
        e.ind += 1
        if skip:
            e('continue;')
        else:
            self.fail(e, "Unknown key string '%%s' in %s" % nm, '%s.c_str()' % key)
        e.ind -= 1
        e('}')
        e.ind -= 1
        e('}')
        for idx, (k, _) in enumerate(p.entries):
            self.check(e, '%s[%d]' % (seen, idx), "Missing dict entry '%s' in %s" % (fmt(k), nm))

    def check(self, e, cond, tail, *args):
        """Emits: unless cond holds, log the failure and return false."""
        e('if (!%s) {' % cond)
        e.ind += 1
        self.fail(e, tail, *args)
        e.ind -= 1
        e('}')

    def check_kind(self, e, cond, m, src, what):
        self.check(e, cond, '%s %s: %%s' % (m.name, what), 'PacketTypeName(%s)' % src)

    def kind_fail(self, e, m, src, what):
        self.fail(e, '%s %s: %%s' % (m.name, what), 'PacketTypeName(%s)' % src)

    def decode_member(self, e, m, src):
        k = m.mkind
        n = m.name
        if m.optional:
            e('if (PacketIs(%s, &PyRep::IsNone)) {' % src)
            e.ind += 1
            if k in SHARED:
                e('PyDecRef(%s);' % n)
                e('%s = nullptr;' % n)
            else:
                e('%s = %s;' % (n, literal_value(m, m.marker)))
            e.ind -= 1
            e('} else {')
            e.ind += 1
        simple = {
            'int': ('IsInt', 'is not an int', '%s = %s->AsInt()->value();'),
            'real': ('IsFloat', 'is not a real', '%s = %s->AsFloat()->value();'),
            'bool': ('IsBool', 'is not a boolean', '%s = %s->AsBool()->value();'),
            'string': ('IsString', 'is not a string', '%s = %s->AsString()->content();'),
            'wstring': ('IsWString', 'is not a wide string', '%s = %s->AsWString()->content();'),
        }
        if k in simple:
            test, what, store = simple[k]
            self.check_kind(e, 'PacketIs(%s, &PyRep::%s)' % (src, test), m, src, what)
            e(store % (n, src))
        elif k in EITHER_KINDS:
            # Two accepted kinds, the first preferred.
            (t1, s1), (t2, s2), what = EITHER_KINDS[k]
            if k == 'buffer':
                e('PyDecRef(%s);' % n)
                e('%s = nullptr;' % n)
            e('if (PacketIs(%s, &PyRep::%s)) {' % (src, t1))
            e.ind += 1
            for stmt in s1:
                e(stmt.format(n=n, src=src))
            e.ind -= 1
            e('} else if (PacketIs(%s, &PyRep::%s)) {' % (src, t2))
            e.ind += 1
            for stmt in s2:
                e(stmt.format(n=n, src=src))
            e.ind -= 1
            e('} else {')
            e.ind += 1
            self.kind_fail(e, m, src, what)
            e.ind -= 1
            e('}')
        elif k == 'raw':
            e('PyDecRef(%s);' % n)
            e('%s = %s;' % (n, src))
            e('PyIncRef(%s);' % n)
        elif k in ('list', 'tuple', 'dict', 'extended object'):
            test, cast, what = {
                'list': ('IsList', 'AsList', 'is not a list'),
                'tuple': ('IsTuple', 'AsTuple', 'is not a tuple'),
                'dict': ('IsDict', 'AsDict', 'is not a dict'),
                'extended object': ('IsObjectEx', 'AsObjectEx', 'is the wrong type'),
            }[k]
            if n in self.c.keep_on_failure:
                self.check_kind(e, 'PacketIs(%s, &PyRep::%s)' % (src, test), m, src, what)
                e('PyDecRef(%s);' % n)
            else:
                e('PyDecRef(%s);' % n)
                e('%s = nullptr;' % n)
                self.check_kind(e, 'PacketIs(%s, &PyRep::%s)' % (src, test), m, src, what)
            e('%s = %s->%s();' % (n, src, cast))
            e('PyIncRef(%s);' % n)
        elif k in ('int list', 'string list'):
            item_test, item_get, item_what = (('IsInt', 'AsInt()->value()', 'is not an integer') if k == 'int list'
                                              else ('IsString', 'AsString()->content()', 'is not a string'))
            self.check_kind(e, 'PacketIs(%s, &PyRep::IsList)' % src, m, src, 'is not a list')
            e('%s.clear();' % n)
            lst = e.fresh('list')
            e('PyList* %s = %s->AsList();' % (lst, src))
            i = e.fresh('i')
            e('for (size_t %s = 0; %s < %s->size(); ++%s) {' % (i, i, lst, i))
            e.ind += 1
            it = e.fresh('item')
            e('PyRep* %s = %s->GetItem(%s);' % (it, lst, i))
            e('if (!PacketIs(%s, &PyRep::%s)) {' % (it, item_test))
            e.ind += 1
            self.fail(e, 'Element %%u in list list_%d %s: %%s' % (m.num, item_what),
                      'static_cast<unsigned>(%s)' % i, 'PacketTypeName(%s)' % it)
            e.ind -= 1
            e('}')
            e('%s.push_back(%s->%s);' % (n, it, item_get))
            e.ind -= 1
            e('}')
        elif k in ('int map', 'string map', 'int-int map'):
            self.check_kind(e, 'PacketIs(%s, &PyRep::IsDict)' % src, m, src, 'is not a dict')
            if k != 'int-int map':
                e('PacketClearMap(%s);' % n)
            else:
                e('%s.clear();' % n)
            d = e.fresh('dict')
            e('PyDict* %s = %s->AsDict();' % (d, src))
            idx = e.fresh('index')
            e('uint32_t %s = 0;' % idx)
            cur = e.fresh('cur')
            e('for (PyDict::const_iterator %s = %s->begin(); %s != %s->end(); ++%s, ++%s) {' % (cur, d, cur, d, cur, idx))
            e.ind += 1
            if k == 'string map':
                self.check(e, 'PacketIs(%s->first, &PyRep::IsString)' % cur, 'Key %%u in dict dict_%d is not a string: %%s' % m.num, idx,
                           'PacketTypeName(%s->first)' % cur)
                e('PyIncRef(%s->second);' % cur)
                e('PacketMapStore(%s, %s->first->AsString()->content(), %s->second);' % (n, cur, cur))
            elif k == 'int map':
                self.check(e, 'PacketIs(%s->first, &PyRep::IsInt)' % cur, 'Key %%u in dict dict_%d is not an integer: %%s' % m.num, idx,
                           'PacketTypeName(%s->first)' % cur)
                e('PyIncRef(%s->second);' % cur)
                e('PacketMapStore(%s, %s->first->AsInt()->value(), %s->second);' % (n, cur, cur))
            else:
                self.check(e, 'PacketIs(%s->first, &PyRep::IsInt)' % cur, 'Key %%u in dict dict_%d is not Int: %%s' % m.num, idx,
                           'PacketTypeName(%s->first)' % cur)
                self.check(e, 'PacketIs(%s->second, &PyRep::IsInt)' % cur, 'Value %%d in dict dict_%d is not Int: %%s' % m.num, 'static_cast<int>(%s)' % idx,
                           'PacketTypeName(%s->second)' % cur)
                e('%s[%s->first->AsInt()->value()] = %s->second->AsInt()->value();' % (n, cur, cur))
            e.ind -= 1
            e('}')
        elif k == 'element':
            e('if (%s == nullptr || !%s.Decode(%s)) {' % (src, n, src))
            e.ind += 1
            self.fail(e, 'unable to decode element %s' % n)
            e.ind -= 1
            e('}')
        elif k == 'element pointer':
            e('delete %s;' % n)
            e('%s = new %s();' % (n, m.cls))
            e('if (%s == nullptr || !%s->Decode(%s)) {' % (src, n, src))
            e.ind += 1
            self.fail(e, 'unable to decode element %s' % n)
            e.ind -= 1
            e('}')
        else:
            raise DefError('no decode for %s' % k)
        if m.optional:
            e.ind -= 1
            e('}')

    # ---- Encode -----------------------------------------------------------
    def warn_null(self, e, m, tail):
        e('if (is_log_enabled(NET__PACKET_ERROR))')
        e('    LogTypePrint(NET__PACKET_ERROR, %s);' % cstr(fmt('Encode %s: %s%s' % (self.c.name, m.name, tail))))

    def encode(self, e, p):
        """Emits statements building the part; returns the C++ expression of the new node."""
        k = p.kind
        if k in ('tuple', 'listpart'):
            cls = 'PyTuple' if k == 'tuple' else 'PyList'
            var = e.fresh('tuple' if k == 'tuple' else 'list')
            items = [self.encode(e, it) for it in p.items]
            e('%s* %s = new %s(%d);' % (cls, var, cls, len(items)))
            for idx, x in enumerate(items):
                e('%s->SetItem(%d, %s);' % (var, idx, x))
            return var
        if k == 'object':
            arg = self.encode(e, p.arg)
            var = e.fresh('obj')
            e('PyObject* %s = new PyObject(new PyString(%s), %s);' % (var, cstr(p.type_name), arg))
            return var
        if k == 'string':
            return 'new PyString(%s)' % cstr(p.text)
        if k == 'token':
            return 'new PyToken(%s)' % cstr(p.text)
        if k == 'none':
            return 'new PyNone()'
        if k == 'substream':
            inner = self.encode(e, p.inner)
            var = e.fresh('ss')
            e('PySubStream* %s = new PySubStream(%s);' % (var, inner))
            return var
        if k == 'substruct':
            inner = self.encode(e, p.inner)
            var = e.fresh('ss')
            e('PySubStruct* %s = new PySubStruct(%s);' % (var, inner))
            return var
        if k == 'dict':
            var = e.fresh('dict')
            e('PyDict* %s = new PyDict();' % var)
            for key, part in p.entries:
                x = self.encode(e, part)
                e('%s->SetItemString(%s, %s);' % (var, cstr(key), x))
            return var
        return self.encode_member(e, p)

    def encode_member(self, e, m):
        k = m.mkind
        n = m.name
        var = e.fresh(n)
        if m.optional and k != 'list' and n not in self.c.always_encode:
            if k == 'extended object':
                cond = '%s == nullptr' % n
            else:
                cond = '%s == %s' % (n, literal_value(m, m.marker))
            e('PyRep* %s;' % var)
            e('if (%s) {' % cond)
            e('    %s = new PyNone();' % var)
            e('} else {')
            e.ind += 1
            x = self.encode_value(e, m)
            e('%s = %s;' % (var, x))
            e.ind -= 1
            e('}')
            return var
        x = self.encode_value(e, m)
        return x

    def encode_value(self, e, m):
        k = m.mkind
        n = m.name
        if k == 'int':
            return 'new PyInt(%s)' % n
        if k == 'long':
            return 'new PyLong(%s)' % n
        if k == 'real':
            return 'new PyFloat(%s)' % n
        if k in ('bool', 'soft bool'):
            return 'new PyBool(%s)' % n
        if k == 'string':
            return 'new PyString(%s)' % n
        if k in ('wstring', 'soft wstring'):
            return 'new PyWString(%s)' % n
        if k in ('raw', 'element pointer', 'list', 'dict', 'tuple', 'buffer', 'extended object'):
            var = e.fresh(n)
            e('PyRep* %s;' % var)
            if k == 'list' and m.optional:
                e('if (%s == nullptr) {' % n)
                e.ind += 1
                self.warn_null(e, m, ' is NULL! hacking in an empty list.')
                e('%s = new PyList();' % var)
                e.ind -= 1
                e('} else if (%s->empty()) {' % n)
                e('    %s = new PyNone();' % var)
                e('} else {')
                e('    PyIncRef(%s);' % n)
                e('    %s = %s;' % (var, n))
                e('}')
                return var
            e('if (%s == nullptr) {' % n)
            e.ind += 1
            if k == 'extended object':
                e('%s = new PyNone();' % var)
            else:
                tail, made = {
                    'raw': (' is NULL! hacking in a PyNone', 'new PyNone()'),
                    'element pointer': (' is NULL! hacking in a PyNone', 'new PyNone()'),
                    'list': (' is NULL! hacking in an empty list.', 'new PyList()'),
                    'dict': (' is NULL! hacking in an empty dict.', 'new PyDict()'),
                    'tuple': (' is NULL! hacking in an empty tuple.', 'new PyTuple(0)'),
                    'buffer': (' is NULL! hacking in an empty buffer.', 'new PyBuffer(0, 0)'),
                }[k]
                self.warn_null(e, m, tail)
                e('%s = %s;' % (var, made))
            e.ind -= 1
            e('} else {')
            if k == 'element pointer':
                e('    %s = %s->Encode();' % (var, n))
            else:
                e('    PyIncRef(%s);' % n)
                e('    %s = %s;' % (var, n))
            e('}')
            return var
        if k in ('int list', 'string list'):
            var = e.fresh(n)
            e('PyList* %s = new PyList();' % var)
            if k == 'int list':
                e('for (int32_t _item : %s)' % n)
                e('    %s->AddItem(new PyInt(_item));' % var)
            else:
                e('for (const std::string& _item : %s)' % n)
                e('    %s->AddItem(new PyString(_item));' % var)
            return var
        if k in ('int map', 'string map', 'int-int map'):
            var = e.fresh(n)
            e('PyDict* %s = new PyDict();' % var)
            e('for (const auto& _entry : %s) {' % n)
            if k == 'int-int map':
                e('    %s->SetItem(new PyInt(_entry.first), new PyInt(_entry.second));' % var)
            else:
                key = 'new PyInt(_entry.first)' if k == 'int map' else 'new PyString(_entry.first)'
                e('    PyIncRef(_entry.second);')
                e('    %s->SetItem(%s, _entry.second);' % (var, key))
            e('}')
            return var
        if k == 'element':
            # Encoded in its place, so nested warnings keep the definition's order.
            var = e.fresh(n)
            e('PyRep* %s = %s.Encode();' % (var, n))
            return var
        raise DefError('no encode for %s' % k)

    # ---- Dump -------------------------------------------------------------
    def line(self, e, fmt_text, *args):
        e('if (is_log_enabled(_type))')
        a = ''.join(', ' + x for x in args)
        e('    LogTypePrint(_type, %s%s);' % (cstr(fmt_text), a))

    def dump(self, e, p):
        k = p.kind
        if k in ('tuple', 'listpart'):
            for it in p.items:
                self.dump(e, it)
        elif k == 'object':
            self.line(e, '%sObject:', '_pfx')
            self.dump(e, p.name_part)
            self.dump(e, p.arg)
        elif k == 'string':
            self.line(e, "%%sString '%s'" % fmt(p.text), '_pfx')
        elif k == 'token':
            self.line(e, "%%sToken '%s'" % fmt(p.text), '_pfx')
        elif k in ('substream', 'substruct'):
            self.dump(e, p.inner)
        elif k == 'dict':
            for _, part in p.entries:
                self.dump(e, part)
        elif k == 'member':
            self.dump_member(e, p)

    def dump_member(self, e, m):
        k = m.mkind
        n = m.name
        if n in self.c.secrets or k == 'extended object':
            return
        if k == 'int':
            self.line(e, '%%s%s=%%u' % n, '_pfx', 'static_cast<uint32_t>(%s)' % n)
        elif k == 'long':
            e('if (is_log_enabled(_type))')
            e('    LogTypePrint(_type, "%%s%s=%%" PRId64, _pfx, %s);' % (n, n))
        elif k == 'real':
            self.line(e, '%%s%s=%%.13f' % n, '_pfx', n)
        elif k in ('bool', 'soft bool'):
            self.line(e, '%%s%s=%%s' % n, '_pfx', '%s ? "true" : "false"' % n)
        elif k in ('string', 'wstring', 'soft wstring'):
            self.line(e, "%%s%s='%%s'" % n, '_pfx', '%s.c_str()' % n)
        elif k in ('raw', 'list', 'tuple', 'dict'):
            self.line(e, '%%s%s:' % n, '_pfx')
            null = {'raw': 'REP', 'list': 'LIST', 'tuple': 'TUPLE', 'dict': 'DICT'}[k]
            e('if (%s == nullptr) {' % n)
            e.ind += 1
            self.line(e, '%%s    ERROR: NULL %s!' % null, '_pfx')
            e.ind -= 1
            e('} else {')
            if n in self.c.dump_with:
                e('    %s(_type, (std::string(_pfx) + "    ").c_str(), %s);' % (self.c.dump_with[n], n))
            else:
                e('    %s->Dump(_type, (std::string(_pfx) + "    ").c_str());' % n)
            e('}')
        elif k == 'buffer':
            self.line(e, '%%s%s: ' % n, '_pfx')
            e('if (%s != nullptr)' % n)
            e('    %s->Dump(_type, (std::string(_pfx) + "    ").c_str());' % n)
        elif k == 'int list':
            self.line(e, '%%s%s: Integer list with %%lu entries' % n, '_pfx',
                      'static_cast<unsigned long>(%s.size())' % n)
            e('for (size_t _i = 0; _i < %s.size(); ++_i) {' % n)
            e.ind += 1
            self.line(e, '%s   [%02d] %d', '_pfx', 'static_cast<int>(_i)', '%s[_i]' % n)
            e.ind -= 1
            e('}')
        elif k == 'string list':
            self.line(e, '%%s%s: String list with %%lu entries' % n, '_pfx',
                      'static_cast<unsigned long>(%s.size())' % n)
            e('for (size_t _i = 0; _i < %s.size(); ++_i) {' % n)
            e.ind += 1
            self.line(e, '%s   [%02d] %s', '_pfx', 'static_cast<int>(_i)', '%s[_i].c_str()' % n)
            e.ind -= 1
            e('}')
        elif k in ('int map', 'string map', 'int-int map'):
            self.line(e, '%%s%s: Dictionary with %%lu entries' % n, '_pfx',
                      'static_cast<unsigned long>(%s.size())' % n)
            e('for (const auto& _entry : %s) {' % n)
            e.ind += 1
            if k == 'int map':
                self.line(e, '%s   Key: %u', '_pfx', 'static_cast<uint32_t>(_entry.first)')
                e('if (_entry.second != nullptr)')
                e('    _entry.second->Dump(_type, (std::string(_pfx) + "        ").c_str());')
            elif k == 'string map':
                self.line(e, '%s Key: %s', '_pfx', '_entry.first.c_str()')
                e('if (_entry.second != nullptr)')
                e('    _entry.second->Dump(_type, (std::string(_pfx) + "      ").c_str());')
            else:
                self.line(e, '%s   Key: %u -> Value: %u', '_pfx', 'static_cast<uint32_t>(_entry.first)',
                          'static_cast<uint32_t>(_entry.second)')
            e.ind -= 1
            e('}')
        elif k == 'element':
            self.line(e, '%%s%s:' % n, '_pfx')
            e('%s.Dump(_type, (std::string(_pfx) + "    ").c_str());' % n)
        elif k == 'element pointer':
            self.line(e, '%%s%s:' % n, '_pfx')
            e('if (%s == nullptr) {' % n)
            e.ind += 1
            self.line(e, '%s    ERROR: NULL OBJECT!', '_pfx')
            e.ind -= 1
            e('} else {')
            e('    %s->Dump(_type, (std::string(_pfx) + "    ").c_str());' % n)
            e('}')

    # ---- Copy -------------------------------------------------------------
    def assign(self, e, m):
        k = m.mkind
        n = m.name
        if k in ('buffer', 'list', 'tuple', 'dict'):
            cls = {'buffer': 'PyBuffer', 'list': 'PyList', 'tuple': 'PyTuple', 'dict': 'PyDict'}[k]
            e('PyDecRef(%s);' % n)
            e('%s = oth.%s == nullptr ? nullptr : new %s(*oth.%s);' % (n, n, cls, n))
        elif k == 'raw':
            e('PyDecRef(%s);' % n)
            e('%s = oth.%s;' % (n, n))
            e('PyIncRef(%s);' % n)
        elif k == 'extended object':
            e('PyDecRef(%s);' % n)
            e('%s = oth.%s == nullptr ? nullptr : PacketCopyObjectEx(oth.%s);' % (n, n, n))
        elif k in ('int map', 'string map'):
            e('PacketClearMap(%s);' % n)
            e('for (const auto& _entry : oth.%s) {' % n)
            e('    PyIncRef(_entry.second);')
            e('    %s[_entry.first] = _entry.second;' % n)
            e('}')
        elif k == 'element pointer':
            e('delete %s;' % n)
            e('%s = oth.%s == nullptr ? nullptr : new %s(*oth.%s);' % (n, n, m.cls, n))
        else:
            e('%s = oth.%s;' % (n, n))

    def release(self, e, m):
        k = m.mkind
        n = m.name
        if k in SHARED:
            e('PyDecRef(%s);' % n)
        elif k in ('int map', 'string map'):
            e('PacketClearMap(%s);' % n)
        elif k == 'element pointer':
            e('delete %s;' % n)

    # ---- Class ------------------------------------------------------------
    def header(self):
        c = self.c
        outer = outer_type(c.shape)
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
            out.append('    %s %s;' % (member_type(m), m.name))
        out.append('};')
        return '\n'.join(out)

    def source(self):
        c = self.c
        outer = outer_type(c.shape)
        out = []
        # constructor
        inits = []
        for m in c.members:
            d = default_value(m)
            if d is not None:
                inits.append('%s(%s)' % (m.name, d))
        out.append('%s::%s()%s\n{\n}\n' % (c.name, c.name, (' : ' + ', '.join(inits)) if inits else ''))
        # copy constructor
        inits = []
        for m in c.members:
            if m.mkind in SHARED or m.mkind == 'element pointer':
                inits.append('%s(nullptr)' % m.name)
        out.append('%s::%s(const %s& oth)%s\n{\n    *this = oth;\n}\n' % (
            c.name, c.name, c.name, (' : ' + ', '.join(inits)) if inits else ''))
        # assignment
        e = Emitter()
        e('if (this == &oth)')
        e('    return *this;')
        for m in c.members:
            self.assign(e, m)
        e('return *this;')
        out.append('%s& %s::operator=(const %s& oth)\n{\n%s\n}\n' % (c.name, c.name, c.name, e.text()))
        # destructor
        e = Emitter()
        for m in c.members:
            self.release(e, m)
        out.append('%s::~%s()\n{\n%s\n}\n' % (c.name, c.name, e.text()))
        # decode
        e = Emitter()
        self.decode(e, c.shape, '_in')
        e('return true;')
        out.append('bool %s::Decode(PyRep* _in)\n{\n%s\n}\n' % (c.name, e.text()))
        out.append('bool %s::Decode(PyRep** packet)\n{\n    PyRep* in = *packet;\n    *packet = nullptr;\n'
                   '    const bool res = Decode(in);\n    PyDecRef(in);\n    return res;\n}\n' % c.name)
        if outer != 'PyRep':
            out.append('bool %s::Decode(%s** packet)\n{\n    PyRep* in = *packet;\n    *packet = nullptr;\n'
                       '    const bool res = Decode(in);\n    PyDecRef(in);\n    return res;\n}\n' % (c.name, outer))
        # dump
        e = Emitter()
        e('if (is_log_enabled(_type))')
        e('    LogTypePrint(_type, "%%s%s", _pfx);' % fmt(c.name))
        self.dump(e, c.shape)
        out.append('void %s::Dump(LogType _type, const char* _pfx) const\n{\n%s\n}\n' % (c.name, e.text()))
        # encode
        e = Emitter()
        x = self.encode(e, c.shape)
        if outer == 'PyRep':
            e('return %s;' % x)
        else:
            e('return static_cast<%s*>(%s);' % (outer, x) if c.shape.kind == 'member' else 'return %s;' % x)
        out.append('%s* %s::Encode() const\n{\n%s\n}\n' % (outer, c.name, e.text()))
        return '\n'.join(out)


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
            include_name = '%s/%s.h' % (prefix, family)
            needs = []
            for c in classes:
                for m in c.members:
                    if m.cls is not None and m.mkind != 'extended object':
                        if m.cls not in home:
                            raise DefError('%s: %s uses the unknown class %s' % (c.where, c.name, m.cls))
                        if home[m.cls] != family and home[m.cls] not in needs:
                            needs.append(home[m.cls])
            guard = 'QAX_GENERATED_' + re.sub(r'[^A-Za-z0-9]', '_', include_name).upper()
            gens = [Gen(c) for c in classes]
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
            outputs.append((os.path.join(out_dir, prefix, family + '.h'), '\n'.join(hdr) + '\n'))
            outputs.append((os.path.join(out_dir, prefix, family + '.cpp'), '\n'.join(body) + '\n'))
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
