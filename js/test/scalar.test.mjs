// SPDX-License-Identifier: MIT
// The scalar module (engines without SIMD) through the identity and seek
// tests, in a process of its own: the other tests run on the SIMD module where
// this engine has SIMD, and both must give the same bits.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { test } from "node:test";
import { simdSupported } from "../src/index.js";
import { calls, tree } from "./support.mjs";

test("the tests run on the SIMD module where the engine has it", () => {
  assert.equal(calls.tier, simdSupported() ? "wasm128" : "generic");
});

test("the scalar module passes the identity and seek tests", () => {
  const dir = join(tree, "js", "test");
  // A runner of its own (without the variable that makes it report to this one).
  const env = { ...process.env, ZEB_MP3_JS_SIMD: "0" };
  delete env.NODE_TEST_CONTEXT;
  const r = spawnSync(process.execPath, ["--test", join(dir, "identity.test.mjs"), join(dir, "seek.test.mjs")],
    { env, encoding: "utf8" });
  assert.equal(r.status, 0, r.stdout.split("\n").filter((l) => /^not ok|Error|expected|actual/.test(l)).join("\n"));
  assert.match(r.stdout, /# fail 0/);
});
