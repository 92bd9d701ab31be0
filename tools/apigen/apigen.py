#!/usr/bin/python3
"""Generates code from the API description (api/).

  apigen.py --api DIR --out DIR models   the model types: enumerations, records and unions
                                         (pkg/models/*.gen.hpp|cpp) and the bundled description
                                         (api/openapi.yaml) for the interface's typed client
  apigen.py --api DIR --out DIR routes   the route table and the request binding: operations.gen.hpp
                                         (the table's description), api_fwd.gen.hpp,
                                         server_interface.gen.hpp, server.gen.hpp (aggregate) and
                                         routes.gen.cpp, in pkg/api/
  apigen.py --api DIR --out DIR strict   the strict-handler layer and the composite handler:
                                         pkg/api/<part>_operations.gen.hpp (one part's query
                                         records, request and response objects), <part>.gen.cpp
                                         (its binding functions, strict methods, writers and
                                         composite methods), strict_interface.gen.hpp,
                                         strict.gen.hpp (aggregate); internal/common/
                                         composite.gen.hpp|cpp, <part>_slots.gen.hpp,
                                         vorn_strict_handler.gen.hpp
                                         (aggregate)
  A part is a file of api/paths/: code of one area includes its part's headers only.
  apigen.py --api DIR check              reads and checks the description only

Outputs are written only when their text changes, so that the build recompiles only what
depends on a changed part. Further targets (routes, strict layer) add templates beside these.
"""

import argparse
import os
import sys

import jinja2

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cpp_models  # noqa: E402
import cpp_routes  # noqa: E402
import cpp_strict  # noqa: E402
import description  # noqa: E402
import routes  # noqa: E402

TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'templates')


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return False
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)
    return True


def environment():
    env = jinja2.Environment(
        loader=jinja2.FileSystemLoader(TEMPLATES),
        undefined=jinja2.StrictUndefined,
        trim_blocks=True,
        lstrip_blocks=True,
        keep_trailing_newline=True,
    )
    return env


def generate_models(desc, out_dir):
    model = cpp_models.Model(desc)
    model.check_part_cycles()
    env = environment()
    outputs = {}
    enums = [model.enum_context(e) for e in desc.enums()]
    outputs['pkg/models/enums.gen.hpp'] = env.get_template('enums.hpp.j2').render(enums=enums)
    outputs['pkg/models/enums.gen.cpp'] = env.get_template('enums.cpp.j2').render(enums=enums)
    for part in desc.parts:
        ctx = model.part_context(part)
        outputs[f'pkg/models/{part}.gen.hpp'] = env.get_template('part.hpp.j2').render(**ctx)
        outputs[f'pkg/models/{part}.gen.cpp'] = env.get_template('part.cpp.j2').render(**ctx)
    outputs['pkg/models/models.hpp'] = env.get_template('models.hpp.j2').render(parts=desc.parts)
    outputs['api/openapi.yaml'] = description.bundle_yaml(desc)
    return write_all(out_dir, outputs)


def write_all(out_dir, outputs):
    changed = 0
    for rel, text in outputs.items():
        if write_if_changed(os.path.join(out_dir, rel), text):
            changed += 1
    return changed, len(outputs)


def generate_routes(desc, out_dir):
    """The route table and the binding: lean interfaces over all operations, the binding
    functions per part of api/paths/."""
    ops = routes.operations(desc)
    ctx = cpp_routes.RouteModel(desc, ops).context()
    env = environment()
    outputs = {
        'pkg/api/operations.gen.hpp': env.get_template('operations.hpp.j2').render(**ctx),
        'pkg/api/api_fwd.gen.hpp': env.get_template('api_fwd.hpp.j2').render(**ctx),
        'pkg/api/server_interface.gen.hpp':
            env.get_template('server_interface.hpp.j2').render(**ctx),
        'pkg/api/server.gen.hpp': env.get_template('server.hpp.j2').render(**ctx),
        'pkg/api/routes.gen.cpp': env.get_template('routes.cpp.j2').render(**ctx),
    }
    return write_all(out_dir, outputs)


def generate_strict(desc, api_dir, out_dir):
    """The strict layer and the composite: the operations' types and the slots' interfaces per
    part of api/paths/, lean interfaces over all operations, and the aggregating headers."""
    ops = routes.operations(desc)
    slots, owner = cpp_strict.load_slots(api_dir, ops)
    ctx = cpp_strict.StrictModel(desc, ops, slots, owner).context()
    route_ctx = cpp_routes.RouteModel(desc, ops).context()
    env = environment()
    outputs = {
        'pkg/api/strict_interface.gen.hpp':
            env.get_template('strict_interface.hpp.j2').render(**ctx),
        'pkg/api/strict.gen.hpp': env.get_template('strict.hpp.j2').render(**ctx),
        'internal/common/composite.gen.hpp': env.get_template('composite.hpp.j2').render(**ctx),
        'internal/common/composite.gen.cpp':
            env.get_template('composite_supplies.cpp.j2').render(**ctx),
        'internal/common/vorn_strict_handler.gen.hpp':
            env.get_template('composite_all.hpp.j2').render(**ctx),
    }
    for part in ctx['parts']:
        pc = ctx['by_part'][part]
        outputs[f'pkg/api/{part}_operations.gen.hpp'] = env.get_template(
            'operations_part.hpp.j2').render(**pc)
        outputs[f'internal/common/{part}_slots.gen.hpp'] = env.get_template(
            'slots.hpp.j2').render(**pc)
        # One source per part (fewer compilations of the same headers): the binding functions,
        # the strict methods and writers, and the composite's methods of the part's operations.
        outputs[f'pkg/api/{part}.gen.cpp'] = '\n'.join([
            env.get_template('server_part.cpp.j2').render(part=part,
                                                          ops=route_ctx['by_part'][part]),
            env.get_template('strict_part.cpp.j2').render(**pc),
            env.get_template('composite.cpp.j2').render(**pc),
        ])
    return write_all(out_dir, outputs)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument('--api', required=True, help='the description folder (api/)')
    ap.add_argument('--out', help='the folder that receives generated files')
    ap.add_argument('target', choices=['models', 'routes', 'strict', 'check'])
    args = ap.parse_args(argv)
    try:
        desc = description.load(args.api)
        if args.target == 'check':
            cpp_models.Model(desc).check_part_cycles()
            cpp_strict.load_slots(args.api, routes.operations(desc))
            return 0
        if not args.out:
            ap.error('--out is needed')
        if args.target == 'routes':
            changed, total = generate_routes(desc, args.out)
        elif args.target == 'strict':
            changed, total = generate_strict(desc, args.api, args.out)
        else:
            changed, total = generate_models(desc, args.out)
        print(f'apigen: {changed} of {total} files updated')
    except description.DescriptionError as e:
        print(f'apigen: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
