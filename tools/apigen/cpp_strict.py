"""C++ names, types and file layout of the generated strict-handler layer (pkg/api/strict*.gen.*)
and of the composite strict handler (internal/common/vorn_strict_handler.gen.*).

Per operation Op of the route table:
  OpRequestObject      the path values in path order, `params` (OpParams) where the operation has
                       query parameters, `body` where it has one: std::optional<T> for JSON and
                       form bodies, the request's multipart reader for multipart bodies
  OpResponseObject     the interface with the one operation VisitOpResponse (an api::StrictResponse)
  response variants    one per response of the description that this layer writes (none for a
                       response that an area's own object writes, x-vorn-response-object, or that
                       has no variant, x-vorn-no-variant): Op200JSONResponse (the body's record as
                       a base, the members of an inline record, or `value` for lists and maps),
                       Op200Response and Op500Response (status alone), Op404JSONResponse and the
                       like for an ErrorAnswer ({"error": text}, the member `error`), `document`
                       for a JSON answer the area encodes itself (x-vorn-encoded), Op4XXJSONResponse
                       and Op5XXJSONResponse for an ErrorAnswer of a range of statuses (the members
                       `status` and `error`)
  OpErrorAnswer        where the operation has more than two {"error": text} variants: the
                       answer of a status chosen at run time, an OpErrorJSONResponse
  StrictServerInterface::Op and StrictHandler::Op (the ServerInterface method)

Inline body schemas are named OpJSONRequestBody (records and maps); inline lists are plain lists.
"""

import os

import yaml

import description
from cpp_models import SCALARS, cpp_string, go_type, snake
from cpp_routes import RouteModel
from description import DescriptionError, REF_PREFIX
from routes import ERROR_SCHEMA, is_error_response

# Names the strict methods use for themselves.
RESERVED_LOCALS = {'ctx', 'params', 'request', 'body', 'c', 'r'}

# The media types of a body that an area decodes (x-vorn-json-media).
MEDIA = {False: 'AreaMedia::kAny', True: 'AreaMedia::kJsonOnly',
         'application/json': 'AreaMedia::kApplicationJson'}

# The writers of a JSON variant: the strict layer's own, or the areas' style (x-vorn-style).
WRITERS = {None: 'WriteJson', 'area': 'WriteAreaJson'}


def load_slots(api_dir, ops):
    """The composite's slots (api/composite.yaml), checked against the operations."""
    path = os.path.join(api_dir, 'composite.yaml')
    with open(path, encoding='utf-8') as f:
        raw = yaml.safe_load(f) or {}
    by_name = {o.name: o for o in ops}
    slots, owner = [], {}
    members, interfaces = set(), set()
    for s in raw.get('slots') or []:
        where = f'composite.yaml: slot {s.get("member")!r}'
        for key in ('member', 'interface', 'area', 'operations'):
            if not s.get(key):
                raise DescriptionError(f'{where}: {key} missing')
        if s['member'] in members or s['interface'] in interfaces:
            raise DescriptionError(f'{where}: member or interface named twice')
        members.add(s['member'])
        interfaces.add(s['interface'])
        for name in s['operations']:
            op = by_name.get(name)
            if op is None:
                raise DescriptionError(f'{where}: no operation {name}')
            if name in owner:
                raise DescriptionError(f'{where}: {name} is supplied by {owner[name]} already')
            if op.served not in ('strict', 'area'):
                raise DescriptionError(f'{where}: {name} is served {op.served}, not by an area')
            owner[name] = s['member']
        slots.append({
            'member': s['member'],
            'interface': s['interface'],
            'area': s['area'],
            'operations': sorted(s['operations']),
        })
    for o in ops:
        if o.served == 'strict' and o.name not in owner:
            raise DescriptionError(f'{o.name}: served strict, but no slot of composite.yaml supplies it')
    return slots, owner


class StrictModel:
    def __init__(self, desc, ops, slots, owner):
        self.desc = desc
        self.ops = ops
        self.slots = slots
        self.owner = owner
        self.routes = RouteModel(desc, ops)
        self.inline_types = []  # bodies and responses declared inline, in operation order

    # Types.

    def cpp_type(self, t):
        if t.kind in SCALARS:
            return SCALARS[t.kind][0]
        if t.kind == 'array':
            return f'std::vector<{self.cpp_type(t.item)}>'
        if t.kind == 'map':
            return f'std::map<std::string, {self.cpp_type(t.item)}>'
        s = self.desc.schemas[t.ref]
        return f'{s.package}::{s.name}'

    def go_type(self, t):
        return go_type(self.desc, t)

    def is_record_ref(self, raw):
        if '$ref' not in raw:
            return False
        s = self.desc.resolve(raw['$ref'][len(REF_PREFIX):])
        return s.kind == 'record'

    def inline_record(self, name, raw, where):
        required = set(raw.get('required') or [])
        fields = []
        for pname, praw in (raw.get('properties') or {}).items():
            t = description.type_of(praw, f'{where}/{pname}')
            cpp = self.cpp_type(t)
            fields.append({
                'json_literal': cpp_string(pname),
                'name': snake(pname),
                'type': cpp if pname in required else f'std::optional<{cpp}>',
                'required': pname in required,
                'nullable': description.member_nullable(praw, pname in required,
                                                        f'{where}/{pname}'),
                'go': cpp_string(self.go_type(t)),
            })
        if len({f['name'] for f in fields}) != len(fields):
            raise DescriptionError(f'{where}: two members give one C++ name')
        return fields

    # Bodies.

    def body_context(self, op):
        if op.body is None:
            return None
        kind = op.body['kind']
        if kind == 'multipart':
            return {'kind': kind, 'type': 'std::shared_ptr<http::MultipartReader>'}
        raw = op.body['schema'] or {}
        where = f'{op.name}: request body'
        if raw.get('type') == 'object' and raw.get('properties'):
            name = op.name + 'JSONRequestBody'
            self.inline_types.append({
                'kind': 'record', 'name': name, 'for_body': True,
                'go': cpp_string(f'api.{op.name}JSONBody'),
                'fields': self.inline_record(name, raw, where),
            })
            cpp, go = name, f'api.{op.name}JSONBody'
        elif raw.get('type') == 'object':
            name = op.name + 'JSONRequestBody'
            t = description.type_of(raw, where)
            self.inline_types.append({'kind': 'alias', 'name': name, 'target': self.cpp_type(t)})
            cpp, go = name, f'api.{op.name}JSONBody'
        else:
            t = description.type_of(raw, where)
            cpp, go = self.cpp_type(t), self.go_type(t)
        step = {'json': 'BindRequiredJson', 'form': 'BindRequiredJson',
                'json-optional': 'BindOptionalJson'}[kind]
        invalid = op.body.get('invalid')
        if invalid:
            step = 'DecodeAreaBody'
        return {'kind': kind, 'type': f'std::optional<{cpp}>', 'value_type': cpp,
                'go': cpp_string(go), 'step': step,
                'invalid': cpp_string(invalid) if invalid else None,
                'media': ('AreaMedia::kBinder' if op.body['bind'] else
                          MEDIA[op.body['json_media']])}

    # Responses.

    def variants(self, op):
        out = []
        for code, resp in op.responses.items():
            if code == 'default':
                continue
            resp = resp or {}
            if resp.get('x-vorn-response-object') or resp.get('x-vorn-no-variant'):
                continue  # the area's own object writes it, or the area's own route answers
            if isinstance(code, str) and code in ('4XX', '5XX') and is_error_response(resp):
                out.append({'name': f'{op.name}{code}JSONResponse', 'status': code,
                            'first': int(code[0]) * 100, 'kind': 'error_range',
                            'writer': 'WriteErrorAnswer'})
                continue
            if not (isinstance(code, str) and code.isdigit() and 200 <= int(code) <= 599):
                raise DescriptionError(f'{op.name}: no writer for status {code}')
            status = int(code)
            content = resp.get('content') or {}
            where = f'{op.name}: response {code}'
            if not content:
                out.append({'name': f'{op.name}{code}Response', 'status': status,
                            'kind': 'empty'})
                continue
            if list(content) != ['application/json']:
                raise DescriptionError(f'{where}: JSON bodies only')
            raw = content['application/json'].get('schema') or {}
            v = {'name': f'{op.name}{code}JSONResponse', 'status': status,
                 'writer': WRITERS[op.style]}
            if is_error_response(resp):
                v.update(kind='error', writer='WriteErrorAnswer')
            elif resp.get('x-vorn-encoded'):
                v.update(kind='encoded', writer=None)
            elif self.is_record_ref(raw):
                s = self.desc.resolve(raw['$ref'][len(REF_PREFIX):])
                v.update(kind='base', base=f'{s.package}::{s.name}')
            elif raw.get('type') == 'object' and raw.get('properties'):
                v.update(kind='record', fields=self.inline_record(v['name'], raw, where))
            else:
                t = description.type_of(raw, where)
                v.update(kind='value', value_type=self.cpp_type(t))
            out.append(v)
        return out

    # Operations.

    def op_context(self, index, op):
        base = self.routes.op_context(index, op)
        for p in base['path_params']:
            if p['var'] in RESERVED_LOCALS:
                raise DescriptionError(f'{op.name}: path parameter {p["name"]} takes a name the '
                                       'strict layer uses')
        before = len(self.inline_types)
        body = self.body_context(op)
        variants = self.variants(op)
        errors = [v for v in variants if v['kind'] == 'error']
        for t in self.inline_types[before:]:
            t['part'] = op.part
        return {
            'index': index,
            'name': op.name,
            'name_literal': cpp_string(op.name),
            'part': op.part,
            'args': base['args'],
            'path_params': base['path_params'],
            'query_params': base['query_params'],
            'record': base['record'],
            'body': body,
            'variants': variants,
            # Two are chosen between with api::EitherError; more by status.
            'errors': errors if len(errors) > 2 else [],
            'slot': self.owner.get(op.name),
            'model_parts': self.model_parts(op),
        }

    def model_parts(self, op):
        """The model parts (api/components/) whose records the operation's parameters, body and
        responses name."""
        refs = []

        def walk(node):
            if isinstance(node, dict):
                ref = node.get('$ref')
                if isinstance(ref, str) and ref.startswith(REF_PREFIX):
                    refs.append(ref[len(REF_PREFIX):])
                for v in node.values():
                    walk(v)
            elif isinstance(node, list):
                for v in node:
                    walk(v)

        walk(op.raw)
        parts = set()
        for r in refs:
            if REF_PREFIX + r == ERROR_SCHEMA:
                continue  # an {"error": text} variant holds the text alone
            for name in (r, self.desc.resolve(r).name):
                s = self.desc.schemas[name]
                if s.kind in ('record', 'map', 'alias'):
                    parts.add(s.part)
        return parts

    def context(self):
        ops = [self.op_context(i, o) for i, o in enumerate(self.ops)]
        by_name = sorted(ops, key=lambda o: o['name'])
        ops_by_name = {o['name']: o for o in ops}
        slots = []
        for s in self.slots:
            s_ops = [ops_by_name[n] for n in s['operations']]
            home = s_ops[0]['part']
            slots.append(dict(s, ops=s_ops, part=home,
                              op_parts=sorted({o['part'] for o in s_ops})))
        slot_of = {o: s['member'] for s in self.slots for o in s['operations']}
        parts = {}
        for p in self.desc.path_parts:
            p_ops = [o for o in by_name if o['part'] == p]
            p_slots = [s for s in slots if s['part'] == p]
            model_parts = set()
            for o in p_ops:
                model_parts |= o['model_parts']
            parts[p] = {
                'part': p,
                'ops': p_ops,
                'inline_types': [t for t in self.inline_types if t.get('part') == p],
                'model_parts': [m for m in self.desc.parts if m in model_parts],
                'slots': p_slots,
                'slot_parts': sorted({q for s in p_slots for q in s['op_parts']} | {p}),
                'slot_headers': sorted({s['part'] for s in slots
                                        if any(o['part'] == p for o in s['ops'])}),
            }
        return {
            'ops': by_name,
            'inline_types': self.inline_types,
            'parts': self.desc.path_parts,
            'by_part': parts,
            'slots': slots,
            'slot_of': slot_of,
            'count': len(ops),
            'supplied': len(slot_of),
        }
