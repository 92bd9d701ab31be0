// Validates each OpenAPI document named on the command line (JSON or YAML): against the
// OpenAPI schema and the rules the schema cannot tell (path parameters, unique operation ids).
// Exit status 0 when all are valid; the first problem of each invalid one on standard error.
import SwaggerParser from "@apidevtools/swagger-parser";

let failed = 0;
for (const file of process.argv.slice(2)) {
  try {
    await SwaggerParser.validate(file);
    console.log(`${file}: valid`);
  } catch (err) {
    failed++;
    console.error(`${file}: ${err.message}`);
  }
}
process.exit(failed === 0 && process.argv.length > 2 ? 0 : 1);
