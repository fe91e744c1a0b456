// SPDX-License-Identifier: MIT
// Speed in Node against the native library, on the same machine in the same
// run: each round decodes every file with the native benchmark program
// (build/release/bench/zeb_decode_bench, the five calls, ZEB_MP3_TIER=sse2 by
// default) and with this package's decode() (f64 and f32, gapless, from
// memory), and the table gives medians of nanoseconds per output value and of
// the per-round ratios. Not a test: nothing is asserted.
// Usage: node bench/node_bench.mjs [DIR|FILE...] [--rounds N]
//   DIR defaults to build/bench-inputs (bench/make_inputs.sh DIR writes it).
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, basename } from "node:path";
import { decode, init } from "../src/index.js";
import { tree } from "../test/support.mjs";

const args = process.argv.slice(2);
const at = args.indexOf("--rounds");
const rounds = at >= 0 ? Number(args.splice(at, 2)[1]) : 7;
let files = args.length ? args : [join(tree, "build", "bench-inputs")];
files = files.flatMap((f) => (statSync(f).isDirectory()
  ? readdirSync(f).filter((n) => /\.(mp[123]|bit)$/.test(n)).sort().map((n) => join(f, n)) : [f]));
const native = process.env.ZEB_MP3_NATIVE_BENCH ?? join(tree, "build", "release", "bench", "zeb_decode_bench");
if (!existsSync(native)) {
  console.error(`${native} missing: cmake --workflow --preset release`);
  process.exit(2);
}
const tier = process.env.ZEB_MP3_TIER ?? "sse2";
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function nativeNsPerValue(file) {
  const out = execFileSync(native, ["--rounds", "3", file], { env: { ...process.env, ZEB_MP3_TIER: tier }, encoding: "utf8" });
  const line = out.split("\n").find((l) => l.startsWith(basename(file).slice(0, 26)));
  return Number(line.trim().split(/\s+/)[3]);
}

async function jsNsPerValue(bytes, format) {
  const times = [];
  let values = 0;
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    const r = await decode(bytes, { format });
    times.push(performance.now() - t);
    values = r.samplesDecoded * r.channelData.length;
  }
  return (median(times) * 1e6) / values;
}

await init();
const rows = files.map((f) => ({ file: f, bytes: readFileSync(f), n: [], f64: [], f32: [], r64: [], r32: [] }));
for (const row of rows) await jsNsPerValue(row.bytes, "f64");  // warm the engine's tiers
for (let round = 0; round < rounds; round++) {
  for (const row of rows) {
    const n = nativeNsPerValue(row.file);
    const a = await jsNsPerValue(row.bytes, "f64");
    const b = await jsNsPerValue(row.bytes, "f32");
    row.n.push(n);
    row.f64.push(a);
    row.f32.push(b);
    row.r64.push(a / n);
    row.r32.push(b / n);
  }
}
console.log(`node ${process.version}; native tier ${tier}; ${rounds} rounds, medians`);
console.log("file                      native ns/v   js f64 ns/v  ratio   js f32 ns/v  ratio");
for (const r of rows) {
  console.log(`${basename(r.file).padEnd(26)}${median(r.n).toFixed(2).padStart(11)}${median(r.f64).toFixed(2).padStart(14)}`
    + `${median(r.r64).toFixed(2).padStart(7)}${median(r.f32).toFixed(2).padStart(14)}${median(r.r32).toFixed(2).padStart(7)}`);
}
