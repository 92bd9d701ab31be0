#!/usr/bin/env node
// The interface's tests as the project's test command runs them: installs the locked packages
// when node_modules is missing, regenerates the API client, runs the unit tests, then builds and
// runs the browser smoke test (which fails when chromium is absent). With VORN_WEB_DIST
// naming a finished build (the one the project's build made for the desktop shell, after its own
// typecheck) the smoke test runs on that build in place of a second one.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const run = (cmd, args) => execFileSync(cmd, args, { cwd: webDir, stdio: 'inherit' });

if (!existsSync(join(webDir, 'node_modules', '.package-lock.json'))) run(npm, ['ci', '--no-audit', '--no-fund']);
run(process.execPath, ['scripts/gen-api.mjs']);
run(process.execPath, [join('node_modules', 'vitest', 'vitest.mjs'), 'run']);
if (process.env.VORN_WEB_SKIP_SMOKE !== '1') {
  const built = process.env.VORN_WEB_DIST;
  if (built && existsSync(join(built, 'index.html'))) {
    console.log(`test-ci: smoke test of the build in ${built}`);
  } else {
    run(process.execPath, [join('node_modules', 'typescript', 'bin', 'tsc'), '-p', 'tsconfig.json']);
    run(process.execPath, [join('node_modules', 'vite', 'bin', 'vite.js'), 'build', '--logLevel', 'warn']);
    delete process.env.VORN_WEB_DIST;
  }
  run(process.execPath, ['tests/smoke/run-smoke.mjs']);
}
