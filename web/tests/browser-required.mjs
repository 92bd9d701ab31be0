#!/usr/bin/env node
// The browser tests need their browser: with none at CHROMIUM_PATH each runner must fail with a
// message naming the missing program, never end as passed or skipped.
// Usage: node tests/browser-required.mjs
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const testsDir = dirname(fileURLToPath(import.meta.url));
const missing = join(testsDir, 'no-such-folder', 'chromium');
const runners = [
  ['the smoke test', join(testsDir, 'smoke', 'run-smoke.mjs')],
  ['a screen test', join(testsDir, 'screens', 'workspace.mjs')],
];

let failed = 0;
for (const [what, script] of runners) {
  const run = spawnSync(process.execPath, [script], {
    env: { ...process.env, CHROMIUM_PATH: missing },
    encoding: 'utf8',
    timeout: 60000,
  });
  const output = `${run.stdout}${run.stderr}`;
  const problems = [];
  if (run.status === 0) problems.push('ended with status 0');
  if (/skipped/i.test(output)) problems.push('counted itself as skipped');
  if (!output.includes(missing)) problems.push('did not name the missing browser');
  if (problems.length) failed++;
  console.log(`${problems.length ? 'FAIL' : 'ok  '} ${what} without a browser: ${problems.join(', ') || `status ${run.status}`}`);
}
console.log(`browser-required: ${runners.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
