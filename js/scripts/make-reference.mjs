// SPDX-License-Identifier: MIT
// Writes test/reference.json: the native program's f64 output (hash and
// count of values) for every test input, gapless and with every sample, for
// test runs without a native build. Run after building the release preset:
//   node scripts/make-reference.mjs
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { inputs, nativeProgram, reference, tree } from "../test/support.mjs";

if (!nativeProgram()) {
  console.error("build the native program first: cmake --workflow --preset release");
  process.exit(1);
}
const table = {};
for (const input of inputs()) {
  const g = reference(input, false);
  const a = reference(input, true);
  table[input.name] = { gapless: { hash: g.hash, values: g.values }, all: { hash: a.hash, values: a.values } };
}
writeFileSync(join(tree, "js", "test", "reference.json"), JSON.stringify(table, null, 1) + "\n");
console.log(`${Object.keys(table).length} inputs`);
