"""C++ names, types and file layout of the generated model types."""

import re

from description import DescriptionError

CPP_KEYWORDS = {
    'alignas', 'alignof', 'and', 'asm', 'auto', 'bitand', 'bitor', 'bool', 'break', 'case',
    'catch', 'char', 'class', 'compl', 'concept', 'const', 'consteval', 'constexpr', 'constinit',
    'continue', 'default', 'delete', 'do', 'double', 'else', 'enum', 'explicit', 'export',
    'extern', 'false', 'float', 'for', 'friend', 'goto', 'if', 'inline', 'int', 'long', 'mutable',
    'namespace', 'new', 'noexcept', 'not', 'operator', 'or', 'private', 'protected', 'public',
    'register', 'requires', 'return', 'short', 'signed', 'sizeof', 'static', 'struct', 'switch',
    'template', 'this', 'throw', 'true', 'try', 'typedef', 'typeid', 'typename', 'union',
    'unsigned', 'using', 'virtual', 'void', 'volatile', 'while', 'xor',
}

SCALARS = {
    'string': ('std::string', 'string'),
    'int': ('std::int64_t', 'int'),
    'int64': ('std::int64_t', 'int64'),
    'float': ('float', 'float32'),
    'double': ('double', 'float64'),
    'bool': ('bool', 'bool'),
    'datetime': ('Time', 'time.Time'),
    'bytes': ('json::Bytes', '[]uint8'),
    'any': ('json::Value', 'interface {}'),
}


def snake(name):
    """JSON member name to a C++ member name: "certCN" -> "cert_cn", "SSLEnabled" ->
    "ssl_enabled", "default_value" stays."""
    s = re.sub(r'([A-Z]+)([A-Z][a-z])', r'\1_\2', name)
    s = re.sub(r'([a-z0-9])([A-Z])', r'\1_\2', s)
    s = re.sub(r'[^A-Za-z0-9_]', '_', s).lower()
    if s in CPP_KEYWORDS:
        s += '_'
    return s


def constant(value):
    """Enumeration value to a constant name: "KAFKA_CONNECT" -> kKafkaConnect, "SSL20Hello" ->
    kSSL20Hello, "by_start_sequence" -> kByStartSequence."""
    out = []
    for part in re.split(r'[^A-Za-z0-9]+', value):
        if not part:
            continue
        if part.upper() == part:
            out.append(part[0].upper() + part[1:].lower())
        else:
            out.append(part[0].upper() + part[1:])
    name = 'k' + ''.join(out)
    if len(name) > 1 and name[1].isdigit():
        name = 'kV' + name[1:]
    return name


def cpp_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def go_type(desc, t):
    """The type's name as the Go side spells it (the text the error messages carry)."""
    if t.kind in SCALARS:
        return SCALARS[t.kind][1]
    if t.kind == 'array':
        return '[]' + go_type(desc, t.item)
    if t.kind == 'map':
        return 'map[string]' + go_type(desc, t.item)
    s = desc.resolve(t.ref)
    if s.kind == 'map':
        return go_type(desc, s.map_type)
    return f'{s.package}.{s.name}'


class Model:
    """Everything the templates need, computed once from the description."""

    def __init__(self, desc):
        self.desc = desc
        self._check_names()

    def _check_names(self):
        for e in self.desc.enums():
            names = [constant(v) for v in e.values]
            if len(set(names)) != len(names):
                raise DescriptionError(f'{e.name}: two values give one constant name')
        for s in self.desc.schemas.values():
            if s.kind == 'record':
                fields = [snake(p.name) for p in s.props]
                if len(set(fields)) != len(fields):
                    raise DescriptionError(f'{s.name}: two members give one C++ name')

    # Types.

    def cpp_type(self, t):
        if t.kind in SCALARS:
            return SCALARS[t.kind][0]
        if t.kind == 'array':
            return f'std::vector<{self.cpp_type(t.item)}>'
        if t.kind == 'map':
            return f'std::map<std::string, {self.cpp_type(t.item)}>'
        s = self.desc.schemas[t.ref]
        if s.package != 'models':
            return f'{s.package}::{s.name}'
        return s.name

    def go_type(self, t):
        return go_type(self.desc, t)

    def field(self, p):
        cpp = self.cpp_type(p.type)
        return {
            'json': p.name,
            'json_literal': cpp_string(p.name),
            'name': snake(p.name),
            'type': cpp if p.required else f'std::optional<{cpp}>',
            'go': cpp_string(self.go_type(p.type)),
            'required': p.required,
            'nullable': p.nullable,
            'description': p.description,
        }

    # Dependencies between records.

    def hard_deps(self, s):
        """Records that must be complete before `s` is defined (held by value)."""
        out = []
        types = [p.type for p in s.props] if s.kind == 'record' else [s.map_type]
        for t in types:
            while t.kind == 'map':
                t = t.item
            if t.kind == 'ref':
                target = self.desc.resolve(t.ref)
                if target.kind in ('record', 'map'):
                    out.append(target.name)
        return out

    def all_deps(self, s):
        out = set()
        types = [p.type for p in s.props] if s.kind == 'record' else [s.map_type]
        for t in types:
            for r in t.refs():
                out.add(self.desc.resolve(r).name)
        u = self.desc.union_of_member(s)
        if u is not None:
            out.add(u.name)
            for member, _ in u.union['members']:
                out.add(self.desc.resolve(member).name)
        return out

    def part_records(self, part):
        """Records and named maps of a part, each after those it holds by value."""
        recs = [s for s in self.desc.schemas.values()
                if s.part == part and s.kind in ('record', 'map')]
        names = {s.name for s in recs}
        done, order, busy = set(), [], set()

        def visit(s):
            if s.name in done:
                return
            if s.name in busy:
                raise DescriptionError(f'{s.name}: records hold each other by value')
            busy.add(s.name)
            for d in self.hard_deps(s):
                if d in names:
                    visit(self.desc.schemas[d])
            busy.discard(s.name)
            done.add(s.name)
            order.append(s)

        for s in recs:
            visit(s)
        return order

    def part_includes(self, part):
        parts = set()
        for s in self.desc.schemas.values():
            if s.part != part or s.kind not in ('record', 'map'):
                continue
            for d in self.all_deps(s):
                other = self.desc.schemas[d].part
                if other != part and self.desc.schemas[d].kind in ('record', 'map'):
                    parts.add(other)
        for s in self.desc.schemas.values():
            if s.part == part and s.kind == 'alias':
                other = self.desc.resolve(s.name).part
                if other != part:
                    parts.add(other)
        return sorted(parts)

    def check_part_cycles(self):
        graph = {p: self.part_includes(p) for p in self.desc.parts}
        state = {}

        def visit(p, path):
            if state.get(p) == 'done':
                return
            if state.get(p) == 'busy':
                raise DescriptionError('parts include each other: ' + ' -> '.join(path + [p]))
            state[p] = 'busy'
            for q in graph[p]:
                visit(q, path + [p])
            state[p] = 'done'

        for p in graph:
            visit(p, [])

    # Template contexts.

    def enum_context(self, e):
        values = sorted(e.values, key=lambda v: v.encode())
        return {
            'name': e.name,
            'package': e.package,
            'description': e.description,
            'go': cpp_string(f'{e.package}.{e.name}'),
            'values': [{'name': constant(v), 'text': cpp_string(v)} for v in values],
        }

    def record_context(self, s):
        if s.kind == 'map':
            return {'name': s.name, 'description': s.description, 'is_map': True,
                    'map_type': self.cpp_type(s.map_type), 'carries_raw': False}
        ctx = {
            'is_map': False,
            'name': s.name,
            'description': s.description,
            'go': cpp_string(f'models.{s.name}'),
            'fields': [self.field(p) for p in s.props],
            'carries_raw': s.carries_raw,
            'is_union': s.is_union,
        }
        u = self.desc.union_of_member(s)
        if u is not None:
            ctx['union'] = u.name
            sets_type = s.is_union and u.union['from_sets_type']
            type_prop = next(p for p in s.props if p.name == 'type')
            type_cpp = self.cpp_type(type_prop.type)
            ops = []
            for member, values in u.union['members']:
                ops.append({
                    'member': member,
                    'record': self.desc.resolve(member).name,
                    'sets': cpp_string(values[0]) if sets_type else None,
                    'values': [cpp_string(v) for v in values],
                })
            ctx['ops'] = ops
            ctx['type_cpp'] = type_cpp
            if s.is_union:
                variant = []
                for op in ops:
                    if op['record'] not in variant:
                        variant.append(op['record'])
                ctx['variant'] = variant
        return ctx

    def part_context(self, part):
        aliases = [
            {'name': s.name, 'target': self.desc.resolve(s.name).name}
            for s in self.desc.schemas.values()
            if s.part == part and s.kind == 'alias'
        ]
        records = [self.record_context(s) for s in self.part_records(part)]
        return {
            'part': part,
            'includes': self.part_includes(part),
            'records': records,
            'aliases': aliases,
            'has_unions': any(r['carries_raw'] for r in records),
        }
