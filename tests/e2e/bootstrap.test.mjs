// scripts/bootstrap's Node.js check, run against stubs: a copy of the script in a scratch tree whose
// scripts/npm-install only records that it ran, and a PATH whose node answers the version under test and
// whose dpkg-query says every package is installed, so that nothing on the machine is installed or touched.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

const root = path.resolve(import.meta.dirname, "../..");
let scratch;

async function script(file, body) {
  await writeFile(file, `#!/bin/sh\n${body}\n`);
  await chmod(file, 0o755);
}

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), "brevant-bootstrap-"));
  await mkdir(path.join(scratch, "tree/scripts"), { recursive: true });
  await mkdir(path.join(scratch, "bin"));
  await copyFile(path.join(root, "scripts/bootstrap"), path.join(scratch, "tree/scripts/bootstrap"));
  const calls = path.join(scratch, "calls");
  await script(path.join(scratch, "tree/scripts/npm-install"), `echo "npm-install $*" >>"${calls}"`);
  await script(path.join(scratch, "bin/dpkg-query"), "echo 'install ok installed'");
  for (const name of ["apt-get", "sudo", "npm"]) {
    await script(path.join(scratch, "bin", name), `echo "${name} $*" >>"${calls}"; exit 1`);
  }
});

after(() => rm(scratch, { recursive: true, force: true }));

function bootstrapWithNode(version) {
  return spawnSync(path.join(scratch, "tree/scripts/bootstrap"), [], {
    encoding: "utf8",
    env: { PATH: `${path.join(scratch, "bin")}:/usr/bin:/bin`, NODE_STUB_VERSION: version },
  });
}

const cases = [
  ["v18.19.0", false], // Debian 12's
  ["v20.18.1", false],
  ["v21.7.3", false],
  ["v22.12.0", false],
  ["v20.19.0", true], // Debian 13's series
  ["v22.13.0", true],
  ["v24.1.0", true],
];

test("bootstrap goes on to the npm dependencies only with a Node.js the build tools accept", async (t) => {
  await script(path.join(scratch, "bin/node"), 'echo "$NODE_STUB_VERSION"');
  for (const [version, fits] of cases) {
    await t.test(version, async () => {
      await rm(path.join(scratch, "calls"), { force: true });
      const run = bootstrapWithNode(version);
      const calls = await readFile(path.join(scratch, "calls"), "utf8").catch(() => "");
      if (fits) {
        assert.equal(run.status, 0, run.stderr);
        assert.equal(calls, "npm-install interface tests/e2e tests/service\n");
        return;
      }
      assert.equal(run.status, 1, run.stderr);
      assert.equal(calls, "", "nothing is installed after the check refuses");
      assert.match(run.stderr, new RegExp(`Node\\.js ${version.replaceAll(".", "\\.")} `));
      assert.match(run.stderr, /need\s+Node\.js 20\.19 or later/);
      assert.match(run.stderr, /Debian 12 ships Node\.js 18/);
    });
  }
});
