// Screen tests of the built page in Debian's chromium, with the native shell replaced by a
// scripted fake bridge. Screenshots go to ../test-output/page/.
//   npm run build && npm run test:e2e
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createHarness, runTests } from './harness.mjs';
import { screenTests } from './screens.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = resolve(here, '..', '..');

let harness;
let outcome = { passed: 0, failed: 1 };
try {
  harness = await createHarness({
    distDir: resolve(repoRoot, 'dist'),
    screenshotDir: resolve(repoRoot, 'test-output', 'page'),
  });
  outcome = await runTests(screenTests, harness);
} catch (error) {
  console.log(`not ok - harness\n    ${error?.stack || error}`);
} finally {
  if (harness) await harness.close();
}
console.log(`${outcome.passed} passed, ${outcome.failed} failed`);
process.exit(outcome.failed === 0 ? 0 : 1);
