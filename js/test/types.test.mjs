// SPDX-License-Identifier: MIT
// The TypeScript declarations compile against a use of the whole API.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { tree } from "./support.mjs";

test("index.d.ts describes the API as used", (t) => {
  const js = join(tree, "js");
  const tsc = join(js, "node_modules", "typescript", "bin", "tsc");
  if (!existsSync(tsc)) {
    t.skip("typescript not installed (npm ci)");
    return;
  }
  const r = spawnSync(process.execPath, [tsc, "--noEmit", "--strict", "--target", "es2022", "--module", "nodenext",
    "--moduleResolution", "nodenext", "--lib", "es2022,dom", "--skipLibCheck", "false", join(js, "test", "types-check.ts")],
  { cwd: js, encoding: "utf8" });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});
