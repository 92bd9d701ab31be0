"""The operations of the API description (api/paths/*.yaml), checked and put in the order of the
route table.

Each operation is an OpenAPI operation object with:
  operationId          the operation's name, spelled as the API spells it (misspellings included);
                       it names the handler method, the binding function and the Params record
  parameters           path parameters (required, style simple, not exploded), in path order,
                       then query parameters (style form, exploded) in binding order; schema
                       string, integer or boolean with an optional format, a reference to an
                       enumeration, or an array of those
  security             [{common_auth: []}]: the binding stores the empty scope list under
                       "common_auth.Scopes"; []: it stores nothing
  requestBody          absent (no body), application/json (required or not) or
                       multipart/form-data; read by the strict layer, never by the binding
  responses            the response variants of the strict layer: '200' / '500' with or
                       without a JSON body; for the routes that an area answers, a '200' JSON
                       response marked x-vorn-no-variant (what the interface's client reads);
                       default alone for the operations that nothing implements

and these extensions:
  x-vorn-served        how the assembled service answers the route: strict (through this layer
                       to an area handler), area (an area's own route of the same method and
                       path shape replaces it), unimplemented (the strict layer's placeholder),
                       shadowed (a later operation of the table has the same method and path
                       shape and holds the route)
  x-vorn-shadowed-by   for shadowed: the operation that holds the route
  x-vorn-area          the area that answers (strict and area operations)
  x-vorn-response-object
                       on a response: the area supplies the object that writes it
  x-vorn-no-variant    on a response: the strict layer defines no variant for it
  x-vorn-style         area: the operation answers as the areas' own routes do: its JSON answers
                       go through the request's context (indented when the query names
                       "pretty"), a record that cannot be encoded is answered 500 {"error":
                       "internal error"}, a path value is taken as the router hands it over,
                       a query parameter takes its first value (of all the query's values),
                       and an optional one stays unset when that value does not read
  x-vorn-invalid       on a parameter or a JSON request body: the text answered 400 {"error":
                       text} when the value does not bind (the operation describes that 400
                       answer); an optional query value of the areas' style that is empty stays
                       unset; such a body is decoded as JSON whatever its media type, and an
                       empty one leaves it absent; in the areas' style, a path value of text or
                       an enumeration so marked does not bind when it is empty or its escape is
                       malformed
  x-vorn-json-media    true on such a body: one sent with a Content-Type that names no JSON is
                       refused too; application/json: one whose Content-Type, sent or not, does
                       not begin with application/json (in any case) is refused too
  x-vorn-bind          true on such a body: it is read by the body binder, with the binder's
                       rules of media types (a body declared empty or a form leaves the record
                       as it is, any other media type than JSON is refused)
  x-vorn-text          true on a query parameter: bound as its text (each value's text for a
                       list), which the area reads itself (a date-time of the area's own forms, a
                       flag of the area's own spellings, an integer that reads as 0 when it does
                       not read, comma-separated lists)
  x-vorn-encoded       true on a JSON response of an operation in the areas' style: the area
                       encodes the document itself (its members in an order of its own); the
                       variant holds the text

A response whose JSON schema is the record ErrorAnswer answers {"error": text} with its status; one of
a range of statuses (4XX, 5XX) with the status the area gives at run time.

The route table registers the operations ordered by path, compared byte by byte in the
document's "{name}" form, and by method name for one path. A path ending in "/**" takes the
rest of the request path.
"""

import re

from description import REF_PREFIX, DescriptionError

METHODS = ['delete', 'get', 'patch', 'post', 'put']
SERVED = ['strict', 'area', 'unimplemented', 'shadowed']
STYLES = [None, 'area']
ERROR_SCHEMA = REF_PREFIX + 'ErrorAnswer'
SCOPE_SCHEME = 'common_auth'


class Param:
    """A path or query parameter with its value type."""

    def __init__(self, op, raw, desc):
        where = f'{op}: parameter {raw.get("name")!r}'
        self.name = raw.get('name')
        self.location = raw.get('in')
        if not self.name or self.location not in ('path', 'query'):
            raise DescriptionError(f'{where}: path and query parameters only')
        self.required = bool(raw.get('required', False))
        style = raw.get('style', 'simple' if self.location == 'path' else 'form')
        explode = raw.get('explode', self.location == 'query')
        if self.location == 'path':
            if not self.required or style != 'simple' or explode:
                raise DescriptionError(
                    f'{where}: path parameters are required, simple, not exploded')
        elif style != 'form' or not explode:
            raise DescriptionError(f'{where}: query parameters are form style, exploded')
        self.schema = raw.get('schema') or {}
        self.kind, self.item = self._value_type(self.schema, desc, where)
        if raw.get('x-vorn-text'):
            if self.location != 'query':
                raise DescriptionError(f'{where}: x-vorn-text goes on a query value')
            if self.kind == 'array':
                self.item = ('string', None)
            else:
                self.kind, self.item = 'string', None
        if self.location == 'path' and self.kind not in ('string', 'int', 'enum'):
            raise DescriptionError(f'{where}: a path value is text, an integer or an enumeration')
        self.declared_type, self.declared_format = self._declared(self.schema)
        self.invalid = raw.get('x-vorn-invalid')
        if self.invalid is not None and (not isinstance(self.invalid, str) or not self.invalid):
            raise DescriptionError(f'{where}: x-vorn-invalid is the text of the answer')

    @staticmethod
    def _declared(schema):
        if '$ref' in schema:
            return 'string', None
        return schema.get('type'), schema.get('format')

    @classmethod
    def _value_type(cls, schema, desc, where, in_array=False):
        """(kind, item): kind is string, int, bool, datetime, enum (item: the enumeration's name)
        or array (item: (kind, item) of the elements)."""
        if '$ref' in schema:
            ref = schema['$ref']
            name = ref[len(REF_PREFIX):] if ref.startswith(REF_PREFIX) else None
            s = desc.schemas.get(name)
            if s is None or s.kind != 'enum':
                raise DescriptionError(f'{where}: a parameter refers to enumerations only')
            return 'enum', name
        t, fmt = schema.get('type'), schema.get('format')
        # The value type follows the declared type; the format changes it only for date-times.
        if t == 'string' and fmt == 'date-time' and not in_array:
            return 'datetime', None
        if t == 'string' and fmt in (None, 'integer', 'int64'):
            return 'string', None
        if t == 'integer' and fmt in (None, 'int64', 'string'):
            return 'int', None
        if t == 'boolean' and fmt is None:
            return 'bool', None
        if t == 'array' and not in_array:
            item = cls._value_type(schema.get('items') or {}, desc, where, in_array=True)
            if item[0] not in ('int', 'enum', 'string'):
                raise DescriptionError(f'{where}: list of an unsupported type')
            return 'array', item
        raise DescriptionError(f'{where}: unsupported parameter type {schema}')


class Operation:
    def __init__(self, path, method, raw, desc):
        self.path = path
        self.part = desc.path_origin.get(path, 'openapi')  # the api/paths/ part that declares it
        self.raw = raw
        self.method = method.upper()
        self.name = raw.get('operationId')
        where = f'{self.method} {path}'
        if not self.name or not re.match(r'^[A-Z][A-Za-z0-9]*$', self.name):
            raise DescriptionError(f'{where}: operationId missing or not a name')
        where = self.name
        self.served = raw.get('x-vorn-served')
        if self.served not in SERVED:
            raise DescriptionError(f'{where}: x-vorn-served is one of {SERVED}')
        self.shadowed_by = raw.get('x-vorn-shadowed-by')
        if (self.served == 'shadowed') != (self.shadowed_by is not None):
            raise DescriptionError(f'{where}: x-vorn-shadowed-by goes with x-vorn-served: shadowed')
        self.area = raw.get('x-vorn-area', '')
        if (self.served in ('strict', 'area')) != bool(self.area):
            raise DescriptionError(f'{where}: strict and area operations name their x-vorn-area')
        security = raw.get('security')
        if security == []:
            self.scopes = False
        elif security == [{SCOPE_SCHEME: []}]:
            self.scopes = True
        else:
            raise DescriptionError(f'{where}: security is [] or [{{{SCOPE_SCHEME}: []}}]')
        params = [Param(self.name, p, desc) for p in raw.get('parameters') or []]
        self.path_params = [p for p in params if p.location == 'path']
        self.query_params = [p for p in params if p.location == 'query']
        if params != self.path_params + self.query_params:
            raise DescriptionError(f'{where}: path parameters come before query parameters')
        if len(set((p.location, p.name) for p in params)) != len(params):
            raise DescriptionError(f'{where}: a parameter is declared twice')
        segments = path.split('/')
        if '**' in segments[:-1] or any('*' in s and s != '**' for s in segments):
            raise DescriptionError(f'{where}: "**" stands only as the last segment')
        in_path = [s[1:-1] for s in segments if s.startswith('{') and s.endswith('}')]
        if in_path != [p.name for p in self.path_params]:
            declared = [p.name for p in self.path_params]
            raise DescriptionError(f'{where}: path parameters {declared} do not match the path')
        self.style = raw.get('x-vorn-style')
        if self.style not in STYLES:
            raise DescriptionError(f'{where}: x-vorn-style is area when given')
        self.body = self._body(raw.get('requestBody'), where)
        self.responses = raw.get('responses')
        if not isinstance(self.responses, dict) or not self.responses:
            raise DescriptionError(f'{where}: responses missing')
        for code, resp in self.responses.items():
            if (resp or {}).get('x-vorn-encoded') and (
                    self.style != 'area' or 'application/json' not in (resp.get('content') or {})):
                raise DescriptionError(
                    f'{where}: x-vorn-encoded goes on a JSON response in the areas\' style')
        invalid = [p.invalid for p in params] + [self.body and self.body.get('invalid')]
        if any(invalid) and not is_error_response(self.responses.get('400')):
            raise DescriptionError(f'{where}: x-vorn-invalid needs a 400 ErrorAnswer response')

    @staticmethod
    def _body(raw, where):
        if raw is None:
            return None
        content = raw.get('content') or {}
        if len(content) != 1:
            raise DescriptionError(f'{where}: a request body has one media type')
        media, spec = next(iter(content.items()))
        if media == 'application/json':
            kind = 'json' if raw.get('required') else 'json-optional'
        elif media == 'multipart/form-data':
            kind = 'multipart'
        elif media == 'application/x-www-form-urlencoded':
            kind = 'form'
        else:
            raise DescriptionError(f'{where}: unsupported body media type {media}')
        invalid = raw.get('x-vorn-invalid')
        if invalid is not None and (kind not in ('json', 'json-optional')
                                    or not isinstance(invalid, str) or not invalid):
            raise DescriptionError(f'{where}: x-vorn-invalid goes on a JSON body, '
                                   'as the text of the answer')
        json_media = raw.get('x-vorn-json-media', False)
        if json_media not in (False, True, 'application/json'):
            raise DescriptionError(f'{where}: x-vorn-json-media is true or application/json')
        if json_media and not invalid:
            raise DescriptionError(f'{where}: x-vorn-json-media goes with x-vorn-invalid')
        bind = bool(raw.get('x-vorn-bind'))
        if bind and (not invalid or json_media):
            raise DescriptionError(f'{where}: x-vorn-bind goes with x-vorn-invalid, '
                                   'without x-vorn-json-media')
        return {'kind': kind, 'schema': (spec or {}).get('schema'), 'invalid': invalid,
                'json_media': json_media, 'bind': bind}

    @property
    def route(self):
        """The path as the router takes it: ":name" parameters, "*" for a "**" tail."""
        out = []
        for s in self.path.split('/'):
            if s.startswith('{'):
                out.append(':' + s[1:-1])
            elif s == '**':
                out.append('*')
            else:
                out.append(s)
        return '/'.join(out)

    @property
    def shape(self):
        """Method and path with the names of the parameters left out."""
        return self.method, re.sub(r'\{[^}]*\}', '{}', self.path)


def is_error_response(resp):
    """True for a response that answers {"error": text}."""
    content = (resp or {}).get('content') or {}
    schema = (content.get('application/json') or {}).get('schema') or {}
    return list(content) == ['application/json'] and schema.get('$ref') == ERROR_SCHEMA


def operations(desc):
    """All operations of the description in the order of the route table."""
    ops = []
    for path, item in desc.document.get('paths', {}).items():
        if not path.startswith('/'):
            raise DescriptionError(f'{path}: paths begin with "/"')
        for method, raw in (item or {}).items():
            if method not in METHODS:
                raise DescriptionError(f'{path}: unsupported method {method}')
            ops.append(Operation(path, method, raw, desc))
    ops.sort(key=lambda o: (o.path.encode(), o.method))
    for o in ops:
        if o.part not in desc.path_parts:
            raise DescriptionError(f'{o.name}: operations are declared in the parts under paths/')
    _check(ops)
    return ops


def _check(ops):
    names = {}
    for o in ops:
        if o.name in names:
            raise DescriptionError(f'{o.name}: operationId used twice')
        names[o.name] = o
    holder = {}
    for o in ops:
        holder[o.shape] = o  # the later registration holds the route
    for o in ops:
        h = holder[o.shape]
        if h is not o:
            if o.served != 'shadowed' or o.shadowed_by != h.name:
                raise DescriptionError(
                    f'{o.name}: {h.name} takes its route; mark it shadowed by it')
        elif o.served == 'shadowed':
            raise DescriptionError(f'{o.name}: marked shadowed, but its route holds')
