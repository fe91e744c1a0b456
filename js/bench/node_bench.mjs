// SPDX-License-Identifier: MIT
// Speed in Node against the native library, on the same machine in the same
// run: each round decodes every file with the native benchmark program
// (build/release/bench/zeb_decode_bench, the five calls into one reused
// buffer, ZEB_MP3_TIER=sse2 by default), with the module alone doing the same
// (the reader from memory into one reused buffer, every sample), and with this
// package's decode() (f64 and f32, gapless: new arrays per call, as a caller
// gets them); the table gives medians of nanoseconds per output value and of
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

const calls = await init();

// The module's own loop: open the bytes, read every sample as f64 into one
// buffer, close (what the native program does with the five calls).
function moduleNsPerValue(bytes) {
  const e = calls.exports;
  const data = e.zjs_malloc(bytes.length);
  new Uint8Array(calls.memory.buffer, data, bytes.length).set(bytes);
  const err = e.zjs_malloc(8);
  const scratch = e.zjs_malloc(1152 * 16);
  const planar = e.zjs_malloc(1152 * 16);
  const times = [];
  let values = 0;
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    const r = e.zjs_open_memory(data, bytes.length, 1, 0, err);
    const channels = e.zjs_info(r, scratch) > 0 ? new Float64Array(calls.memory.buffer, scratch, 2)[1] : 2;
    let n;
    let total = 0;
    while ((n = e.zjs_read_planar(r, scratch, planar, 1152, 0, channels, 1152)) > 0) total += n;
    e.zjs_close(r);
    times.push(performance.now() - t);
    values = total * channels;
  }
  for (const p of [data, err, scratch, planar]) e.zjs_free(p);
  return (median(times) * 1e6) / values;
}
const rows = files.map((f) => ({ file: f, bytes: readFileSync(f), n: [], m: [], rm: [], f64: [], f32: [], r64: [], r32: [] }));
for (const row of rows) await jsNsPerValue(row.bytes, "f64");  // warm the engine's tiers
for (let round = 0; round < rounds; round++) {
  for (const row of rows) {
    const n = nativeNsPerValue(row.file);
    const m = moduleNsPerValue(row.bytes);
    const a = await jsNsPerValue(row.bytes, "f64");
    const b = await jsNsPerValue(row.bytes, "f32");
    row.n.push(n);
    row.m.push(m);
    row.rm.push(m / n);
    row.f64.push(a);
    row.f32.push(b);
    row.r64.push(a / n);
    row.r32.push(b / n);
  }
}
console.log(`node ${process.version}; module ${calls.tier}; native tier ${tier}; ${rounds} rounds, medians; ratios to native`);
console.log("file                      native ns/v  module ns/v  ratio  decode f64 ns/v  ratio  decode f32 ns/v  ratio");
const f = (v, w) => v.toFixed(2).padStart(w);
for (const r of rows) {
  console.log(`${basename(r.file).padEnd(26)}${f(median(r.n), 11)}${f(median(r.m), 13)}${f(median(r.rm), 7)}`
    + `${f(median(r.f64), 17)}${f(median(r.r64), 7)}${f(median(r.f32), 17)}${f(median(r.r32), 7)}`);
}
