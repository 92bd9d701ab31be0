"""Reads the API description: the root document api/openapi.yaml and the parts under
api/components/, each written as a fragment of one OpenAPI 3.0 document (same "#/components/..."
references everywhere). The parts are merged into one document, every reference is checked, and
the schemas are turned into a small model the templates work from. The parts under api/paths/
hold the operations (see routes.py).

Extensions beyond OpenAPI (all optional):
  x-vorn-union: {from-sets-type: bool}
      on a schema with oneOf + discriminator: a discriminated union; its members are the oneOf
      entries in order, the discriminator mapping gives the "type" values that select each.
      from-sets-type: whether its From/Merge operations set its own "type" to the member's value.
  x-vorn-union-member: <Union>
      on a record: a variant record carrying the union's raw JSON and member operations.
  x-vorn-alias-of: <Schema>
      a variant name that stands for another record (no type of its own).
  x-vorn-package: api
      the enumeration belongs to the API layer rather than the model package.

nullable: true on an optional member (OpenAPI's own keyword): the writer writes null for it when
it is unset, where other optional members are left out. A required member cannot be nullable.

Property order in a schema's "properties" mapping is the record's declared member order.
"""

import collections
import glob
import os

import yaml

REF_PREFIX = '#/components/schemas/'
# Names of generated files beside the parts' own.
RESERVED_PARTS = {'enums', 'models'}


class DescriptionError(Exception):
    pass


class TypeRef:
    """A member's value type."""

    def __init__(self, kind, item=None, ref=None):
        self.kind = kind  # string int int64 float double bool datetime bytes any array map ref
        self.item = item
        self.ref = ref

    def refs(self):
        if self.kind == 'ref':
            yield self.ref
        elif self.item is not None:
            yield from self.item.refs()


class Prop:
    def __init__(self, name, type_ref, required, description, nullable=False):
        self.name = name
        self.type = type_ref
        self.required = required
        self.description = description
        self.nullable = nullable


def member_nullable(raw, required, where):
    """Whether an unset optional member is written as null (nullable: true on the member)."""
    nullable = bool((raw or {}).get('nullable', False))
    if nullable and required:
        raise DescriptionError(f'{where}: a required member is never unset, so never null')
    return nullable


class Schema:
    def __init__(self, name, part, raw):
        self.name = name
        self.part = part
        self.raw = raw
        self.description = (raw.get('description') or '').strip()
        self.kind = None  # enum, record, map, alias
        self.map_type = None
        self.values = []
        self.package = raw.get('x-vorn-package', 'models')
        self.props = []
        self.union = None  # dict(members=[(name, [values])], from_sets_type=bool)
        self.union_member_of = raw.get('x-vorn-union-member')
        self.alias_of = raw.get('x-vorn-alias-of')

    @property
    def is_union(self):
        return self.union is not None

    @property
    def carries_raw(self):
        return self.union is not None or self.union_member_of is not None


class Description:
    def __init__(self, document, schemas, parts):
        self.document = document
        self.schemas = schemas  # name -> Schema, in part order then declaration order
        self.parts = parts  # part stems in order
        self.path_parts = []  # stems of the parts under api/paths/, in order
        self.path_origin = {}  # path -> the stem of the part that declares it

    def resolve(self, name):
        """The record a name stands for (aliases followed)."""
        s = self.schemas[name]
        while s.alias_of:
            s = self.schemas[s.alias_of]
        return s

    def enums(self):
        return [s for s in self.schemas.values() if s.kind == 'enum']

    def union_of_member(self, s):
        """The union whose members a carrying record (or a union) operates on."""
        if s.is_union:
            return s
        if s.union_member_of:
            return self.schemas[s.union_member_of]
        return None


def _ordered_load(path):
    with open(path, encoding='utf-8') as f:
        data = yaml.safe_load(f)
    return data or {}


def load(api_dir):
    root_path = os.path.join(api_dir, 'openapi.yaml')
    document = _ordered_load(root_path)
    document.setdefault('paths', {})
    document.setdefault('components', {})
    document['components'].setdefault('schemas', {})
    part_paths = sorted(glob.glob(os.path.join(api_dir, 'components', '*.yaml')))
    origin = {}
    parts = []
    for path in part_paths:
        stem = os.path.splitext(os.path.basename(path))[0]
        if stem in RESERVED_PARTS:
            raise DescriptionError(f'{path}: the part name {stem!r} is taken by a generated file')
        parts.append(stem)
        part = _ordered_load(path)
        for section in part:
            if section not in ('components', 'paths'):
                raise DescriptionError(f'{path}: unexpected top-level key {section!r}')
        for name, schema in (part.get('components', {}).get('schemas') or {}).items():
            if name in origin:
                raise DescriptionError(f'{path}: schema {name} also defined in {origin[name]}')
            origin[name] = stem
            document['components']['schemas'][name] = schema
        for p, item in (part.get('paths') or {}).items():
            if p in document['paths']:
                raise DescriptionError(f'{path}: path {p} defined twice')
            document['paths'][p] = item
    path_origin = {p: 'openapi' for p in document['paths']}
    path_parts = []
    for path in sorted(glob.glob(os.path.join(api_dir, 'paths', '*.yaml'))):
        stem = os.path.splitext(os.path.basename(path))[0]
        added = _merge_paths_part(document, path)
        if added:  # a part of security schemes alone declares no operations
            path_parts.append(stem)
        for p in added:
            path_origin[p] = stem
    schemas = collections.OrderedDict()
    for name, raw in document['components']['schemas'].items():
        schemas[name] = Schema(name, origin.get(name, 'openapi'), raw)
    desc = Description(document, schemas, parts)
    desc.path_parts = path_parts
    desc.path_origin = path_origin
    _check_refs(document, document)
    for s in schemas.values():
        _classify(desc, s)
    for s in schemas.values():
        _check_schema(desc, s)
    return desc


def _merge_paths_part(document, path):
    """A part under api/paths/: operations ("paths") and the security schemes they name."""
    part = _ordered_load(path)
    for section in part:
        if section not in ('components', 'paths'):
            raise DescriptionError(f'{path}: unexpected top-level key {section!r}')
    components = part.get('components') or {}
    for section in components:
        if section != 'securitySchemes':
            raise DescriptionError(f'{path}: the parts under paths/ define no {section}')
    for name, scheme in (components.get('securitySchemes') or {}).items():
        schemes = document['components'].setdefault('securitySchemes', {})
        if name in schemes:
            raise DescriptionError(f'{path}: security scheme {name} defined twice')
        schemes[name] = scheme
    added = []
    for p, item in (part.get('paths') or {}).items():
        if p in document['paths']:
            raise DescriptionError(f'{path}: path {p} defined twice')
        document['paths'][p] = item
        added.append(p)
    return added


def _check_refs(node, document, where='#'):
    if isinstance(node, dict):
        ref = node.get('$ref')
        if ref is not None:
            if not ref.startswith('#/'):
                raise DescriptionError(f'{where}: only local references are used, got {ref}')
            target = document
            for key in ref[2:].split('/'):
                if not isinstance(target, dict) or key not in target:
                    raise DescriptionError(f'{where}: unresolved reference {ref}')
                target = target[key]
        for k, v in node.items():
            _check_refs(v, document, f'{where}/{k}')
    elif isinstance(node, list):
        for i, v in enumerate(node):
            _check_refs(v, document, f'{where}/{i}')


def _ref_name(ref, where):
    if not ref.startswith(REF_PREFIX):
        raise DescriptionError(f'{where}: expected a schema reference, got {ref}')
    return ref[len(REF_PREFIX):]


def type_of(raw, where):
    if raw is None:
        raw = {}
    if '$ref' in raw:
        return TypeRef('ref', ref=_ref_name(raw['$ref'], where))
    if 'allOf' in raw and len(raw['allOf']) == 1:
        return type_of(raw['allOf'][0], where)
    t = raw.get('type')
    fmt = raw.get('format')
    if t is None:
        if set(raw) - {'description', 'nullable', 'example'}:
            raise DescriptionError(f'{where}: schema without type: {raw}')
        return TypeRef('any')
    if t == 'string':
        if 'enum' in raw:
            raise DescriptionError(f'{where}: enumerations are named schemas, not inline')
        return TypeRef({None: 'string', 'date-time': 'datetime', 'byte': 'bytes'}[fmt])
    if t == 'integer':
        return TypeRef({None: 'int', 'int64': 'int64'}[fmt])
    if t == 'number':
        return TypeRef({'float': 'float', None: 'float', 'double': 'double'}[fmt])
    if t == 'boolean':
        return TypeRef('bool')
    if t == 'array':
        return TypeRef('array', item=type_of(raw.get('items'), where + '/items'))
    if t == 'object':
        if raw.get('properties'):
            raise DescriptionError(f'{where}: records are named schemas, not inline')
        add = raw.get('additionalProperties', {})
        if add is True:
            add = {}
        return TypeRef('map', item=type_of(add, where + '/additionalProperties'))
    raise DescriptionError(f'{where}: unsupported type {t}')


def _classify(desc, s):
    raw = s.raw
    where = f'schema {s.name}'
    if s.alias_of:
        if s.alias_of not in desc.schemas:
            raise DescriptionError(f'{where}: alias of unknown {s.alias_of}')
        s.kind = 'alias'
        return
    if raw.get('type') == 'string' and 'enum' in raw:
        s.kind = 'enum'
        s.values = [str(v) for v in raw['enum']]
        return
    if raw.get('type') != 'object':
        raise DescriptionError(f'{where}: a named schema is an enumeration, a record or an alias')
    if not raw.get('properties') and 'additionalProperties' in raw:
        # An object with free members: a map from member name to value.
        s.kind = 'map'
        s.map_type = type_of(raw, where)
        return
    s.kind = 'record'
    required = set(raw.get('required') or [])
    props = raw.get('properties') or {}
    unknown = required - set(props)
    if unknown:
        raise DescriptionError(f'{where}: required members not declared: {sorted(unknown)}')
    for name, p in props.items():
        s.props.append(Prop(name, type_of(p, f'{where}/{name}'), name in required,
                            ((p or {}).get('description') or '').strip(),
                            member_nullable(p, name in required, f'{where}/{name}')))
    if 'oneOf' in raw:
        disc = raw.get('discriminator') or {}
        if disc.get('propertyName') != 'type':
            raise DescriptionError(f'{where}: unions select their member by "type"')
        ext = raw.get('x-vorn-union')
        if not isinstance(ext, dict) or 'from-sets-type' not in ext:
            raise DescriptionError(f'{where}: a union needs x-vorn-union: {{from-sets-type: ...}}')
        members = [_ref_name(m['$ref'], where) for m in raw['oneOf']]
        values = collections.OrderedDict((m, []) for m in members)
        for value, ref in (disc.get('mapping') or {}).items():
            target = _ref_name(ref, where)
            if target not in values:
                raise DescriptionError(f'{where}: mapping of {value!r} to a non-member {target}')
            values[target].append(str(value))
        s.union = {
            'members': list(values.items()),
            'from_sets_type': bool(ext['from-sets-type']),
        }


def _check_schema(desc, s):
    where = f'schema {s.name}'
    if s.kind == 'enum':
        if not s.values or any(v == '' or v != v.strip() for v in s.values):
            raise DescriptionError(f'{where}: values must be non-empty texts without blanks')
        if len(set(s.values)) != len(s.values):
            raise DescriptionError(f'{where}: repeated value')
        return
    if s.kind == 'map':
        for r in s.map_type.refs():
            if r not in desc.schemas:
                raise DescriptionError(f'{where}: unknown schema {r}')
        return
    if s.kind == 'alias':
        target = desc.resolve(s.name)
        if target.kind != 'record':
            raise DescriptionError(f'{where}: alias of a non-record')
        return
    for p in s.props:
        for r in p.type.refs():
            if r not in desc.schemas:
                raise DescriptionError(f'{where}/{p.name}: unknown schema {r}')
            if desc.schemas[r].kind == 'alias' and desc.resolve(r).is_union:
                pass
    if s.carries_raw and any(p.nullable for p in s.props):
        raise DescriptionError(f'{where}: union records leave unset members out, none is nullable')
    if s.carries_raw:
        type_props = [p for p in s.props if p.name == 'type']
        if not type_props or not type_props[0].required:
            raise DescriptionError(f'{where}: union records have a required "type"')
    if s.union_member_of:
        u = desc.schemas.get(s.union_member_of)
        if u is None or not u.is_union:
            raise DescriptionError(f'{where}: x-vorn-union-member names no union')
    if s.is_union:
        for member, values in s.union['members']:
            m = desc.schemas[member]
            if not values:
                raise DescriptionError(f'{where}: member {member} has no "type" value')
            if s.union['from_sets_type'] and len(values) != 1:
                raise DescriptionError(f'{where}: member {member} needs exactly one value to set')
            rec = desc.resolve(member)
            if rec is not s and rec.union_member_of != s.name:
                raise DescriptionError(f'{where}: member {member} is not a member record of it')
        seen = [v for _, vs in s.union['members'] for v in vs]
        if len(seen) != len(set(seen)):
            raise DescriptionError(f'{where}: a "type" value selects two members')


def bundle_yaml(desc):
    """The merged document as one OpenAPI file (what the interface's type generator reads)."""
    return yaml.safe_dump(desc.document, sort_keys=False, allow_unicode=True, width=100)
