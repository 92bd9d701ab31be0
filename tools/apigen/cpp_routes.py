"""C++ names, types and file layout of the generated route table and request binding
(pkg/api/server*.gen.*)."""

from cpp_models import cpp_string, snake
from description import DescriptionError

# Names the binding functions use for themselves.
RESERVED_LOCALS = {'ctx', 'query', 'params', 'values', 'handler_'}

SERVED_CPP = {
    'strict': 'Served::kStrict',
    'area': 'Served::kArea',
    'unimplemented': 'Served::kUnimplemented',
    'shadowed': 'Served::kShadowed',
}


class RouteModel:
    def __init__(self, desc, ops):
        self.desc = desc
        self.ops = ops

    def enum_type(self, name):
        s = self.desc.schemas[name]
        return f'{s.package}::{name}'

    def value_type(self, kind, item):
        if kind == 'string':
            return 'std::string'
        if kind == 'int':
            return 'std::int64_t'
        if kind == 'bool':
            return 'bool'
        if kind == 'datetime':
            return 'Time'
        if kind == 'enum':
            return self.enum_type(item)
        if kind == 'array':
            return f'std::vector<{self.value_type(*item)}>'
        raise DescriptionError(f'no C++ type for {kind}')

    def param_context(self, op, p):
        var = snake(p.name)
        if var in RESERVED_LOCALS:
            raise DescriptionError(f'{op.name}: parameter {p.name} takes a name the binding uses')
        vt = self.value_type(p.kind, p.item)
        if p.kind == 'enum':
            enumeration = p.item
        elif p.kind == 'array' and p.item[0] == 'enum':
            enumeration = p.item[1]
        else:
            enumeration = ''
        return {
            'name': p.name,
            'literal': cpp_string(p.name),
            'var': var,
            'value_type': vt,
            'type': vt if p.required or p.location == 'path' else f'std::optional<{vt}>',
            'optional': p.location == 'query' and not p.required,
            'movable': p.kind not in ('int', 'bool'),
            'invalid': cpp_string(p.invalid) if p.invalid else None,
            'info': '{{{}, {}, {}, {}, {}, {}, {}}}'.format(
                cpp_string(p.name),
                'ParamIn::kPath' if p.location == 'path' else 'ParamIn::kQuery',
                'true' if p.required else 'false',
                cpp_string(p.declared_type or ''),
                cpp_string(p.declared_format or ''),
                cpp_string(enumeration),
                cpp_string(p.invalid or '')),
        }

    def op_context(self, index, op):
        path = [self.param_context(op, p) for p in op.path_params]
        query = [self.param_context(op, p) for p in op.query_params]
        for p in query:
            # The areas' style: the first of repeated values; an optional value that does not
            # read is left unset.
            p['lenient'] = op.style == 'area'
        for p, raw in zip(path, op.path_params):
            # The areas' style: a name marked invalid must be present and decode.
            p['checked'] = op.style == 'area' and bool(raw.invalid) and raw.kind in ('string', 'enum')
        record = op.name + 'Params' if query else None
        args = ['http::Context& ctx'] + [f'{p["value_type"]} {p["var"]}' for p in path]
        call = ['ctx'] + [f'std::move({p["var"]})' if p['movable'] else p['var'] for p in path]
        if record:
            args.append(f'{record} params')
            call.append('std::move(params)')
        return {
            'index': index,
            'name': op.name,
            'name_literal': cpp_string(op.name),
            'part': op.part,
            'part_literal': cpp_string(op.part),
            'method': cpp_string(op.method),
            'path': cpp_string(op.path),
            'route': cpp_string(op.route),
            'served': SERVED_CPP[op.served],
            'area': cpp_string(op.area),
            'shadowed_by': cpp_string(op.shadowed_by or ''),
            'scopes': op.scopes,
            'path_params': path,
            'query_params': query,
            'record': record,
            'area_style': op.style == 'area',
            'args': ', '.join(args),
            'call': ', '.join(call),
        }

    def context(self):
        ops = [self.op_context(i, o) for i, o in enumerate(self.ops)]
        by_name = sorted(ops, key=lambda o: o['name'])
        return {
            'ops': ops,
            'by_name': by_name,
            'parts': self.desc.path_parts,
            'by_part': {p: [o for o in ops if o['part'] == p] for p in self.desc.path_parts},
            'count': len(ops),
        }
