// Validates each OpenAPI document named on the command line (JSON or YAML): against the
// OpenAPI schema, then by the rules the schema cannot tell, which the parser leaves unchecked for
// OpenAPI 3: path templates, their path parameters, unique parameters and operation ids, paths
// that differ only in their templates' names, and server URL variables.
// Exit status 0 when all are valid; the problems of each invalid one on standard error.
import SwaggerParser from "@apidevtools/swagger-parser";

const METHODS = ["get", "put", "post", "delete", "options", "head", "patch", "trace"];

// The names of a path's template expressions, or a problem with the template.
function templateNames(path) {
  if (!path.startsWith("/")) return { problem: "does not begin with /" };
  const names = [];
  let i = 0;
  while (i < path.length) {
    const open = path.indexOf("{", i);
    const close = path.indexOf("}", i);
    if (open < 0) {
      if (close >= 0) return { problem: "has a } without its {" };
      break;
    }
    if (close >= 0 && close < open) return { problem: "has a } without its {" };
    const end = path.indexOf("}", open + 1);
    const inner = path.indexOf("{", open + 1);
    if (end < 0) return { problem: "has a { without its }" };
    if (inner >= 0 && inner < end) return { problem: "has a template inside a template" };
    const name = path.slice(open + 1, end);
    if (name === "") return { problem: "has an empty template" };
    if (names.includes(name)) return { problem: `names the template {${name}} twice` };
    names.push(name);
    i = end + 1;
  }
  return { names };
}

function ruleProblems(api) {
  const problems = [];
  const ids = new Map();
  const shapes = new Map();
  const servers = [...(api.servers ?? [])];
  for (const [path, item] of Object.entries(api.paths ?? {})) {
    const { names, problem } = templateNames(path);
    if (problem) {
      problems.push(`path ${path} ${problem}`);
      continue;
    }
    const shape = path.replace(/\{[^}]*\}/g, "{}");
    if (shapes.has(shape)) problems.push(`paths ${shapes.get(shape)} and ${path} differ only in their templates`);
    shapes.set(shape, path);
    servers.push(...(item.servers ?? []));
    const shared = item.parameters ?? [];
    for (const method of METHODS) {
      const op = item[method];
      if (!op) continue;
      const where = `${method.toUpperCase()} ${path}`;
      servers.push(...(op.servers ?? []));
      if (op.operationId !== undefined) {
        if (ids.has(op.operationId)) {
          problems.push(`${where}: operationId "${op.operationId}" is also that of ${ids.get(op.operationId)}`);
        } else {
          ids.set(op.operationId, where);
        }
      }
      const own = op.parameters ?? [];
      const seen = new Set();
      for (const p of own) {
        const key = `${p.in}:${p.in === "header" ? String(p.name).toLowerCase() : p.name}`;
        if (seen.has(key)) problems.push(`${where}: parameter ${p.name} in ${p.in} is given twice`);
        seen.add(key);
      }
      // The operation's parameters replace the path item's of the same name and place.
      const all = [...own, ...shared.filter((p) => !own.some((o) => o.name === p.name && o.in === p.in))];
      const inPath = all.filter((p) => p.in === "path");
      for (const name of names) {
        const p = inPath.find((q) => q.name === name);
        if (!p) problems.push(`${where}: the template {${name}} has no path parameter`);
        else if (p.required !== true) problems.push(`${where}: the path parameter ${name} is not required`);
      }
      for (const p of inPath) {
        if (!names.includes(p.name)) problems.push(`${where}: the path parameter ${p.name} is not in the path`);
      }
    }
  }
  for (const server of servers) {
    const used = [...String(server.url).matchAll(/\{([^}]*)\}/g)].map((m) => m[1]);
    for (const name of used) {
      const v = server.variables?.[name];
      if (!v || typeof v.default !== "string") {
        problems.push(`server ${server.url}: the variable ${name} has no default`);
      }
    }
    if (/\{\{|\}\}/.test(server.url)) problems.push(`server ${server.url}: braces inside a variable`);
  }
  return problems;
}

let failed = 0;
for (const file of process.argv.slice(2)) {
  try {
    const api = await SwaggerParser.validate(file);
    const problems = ruleProblems(api);
    if (problems.length > 0) throw new Error(problems.join("; "));
    console.log(`${file}: valid`);
  } catch (err) {
    failed++;
    console.error(`${file}: ${err.message}`);
  }
}
process.exit(failed === 0 && process.argv.length > 2 ? 0 : 1);
