// SPDX-License-Identifier: MIT
// Speed in Node against the native library, on the same machine in the same
// run (ZEB_MP3_TIER=sse2 by default). Each round decodes every file with:
//   - the native library: the five calls into one reused buffer
//     (build/release/bench/zeb_decode_bench), and the reader into one
//     whole-file array, reused and freshly mapped (zeb_reader_array_bench:
//     the fresh one pays a page fault per 4 KiB of output, as a result in new
//     memory does);
//   - the module alone doing what the native reader does (from memory into
//     one reused buffer, every sample);
//   - this package's decode() (f64 and f32, gapless: new arrays per call, as a
//     caller gets them), with its page faults per 4 KiB of output (near 1:
//     each result on fresh pages; near 0: the C heap gave it the pages of an
//     earlier result).
// The tables give medians of nanoseconds per output value and of the
// per-round ratios. Not a test: nothing is asserted.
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
const bin = process.env.ZEB_MP3_NATIVE_BENCH_DIR ?? join(tree, "build", "release", "bench");
const nativeCalls = join(bin, "zeb_decode_bench");
const nativeReader = join(bin, "zeb_reader_array_bench");
for (const p of [nativeCalls, nativeReader]) {
  if (!existsSync(p)) {
    console.error(`${p} missing: cmake --workflow --preset release`);
    process.exit(2);
  }
}
const tier = process.env.ZEB_MP3_TIER ?? "sse2";
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function nativeRun(program, file) {
  const out = execFileSync(program, ["--rounds", "3", file], { env: { ...process.env, ZEB_MP3_TIER: tier }, encoding: "utf8" });
  return out.split("\n").find((l) => l.startsWith(basename(file).slice(0, 26))).trim().split(/\s+/).map(Number);
}

// ns per value: the five calls, reused buffer; the reader, reused and fresh
// whole-file arrays (and the fresh one's faults per page).
function nativeNsPerValue(file) {
  const calls = nativeRun(nativeCalls, file);
  const [, reused, fresh, faults] = nativeRun(nativeReader, file);
  return { calls: calls[3], reused, fresh, faults };
}

// Also counts the page faults of the three calls per 4 KiB of their output.
const faults = () => process.resourceUsage().minorPageFault;
async function jsNsPerValue(bytes, format) {
  const times = [];
  let values = 0;
  const before = faults();
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    const r = await decode(bytes, { format });
    times.push(performance.now() - t);
    values = r.samplesDecoded * r.channelData.length;
  }
  const pages = (3 * values * (format === "f64" ? 8 : 4)) / 4096;
  return { ns: (median(times) * 1e6) / values, faults: (faults() - before) / pages };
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
const rows = files.map((f) => ({ file: f, bytes: readFileSync(f), cols: {} }));
const push = (row, name, v) => (row.cols[name] ??= []).push(v);
const col = (row, name) => median(row.cols[name]);
for (const row of rows) await jsNsPerValue(row.bytes, "f64");  // warm the engine's tiers
for (let round = 0; round < rounds; round++) {
  for (const row of rows) {
    const n = nativeNsPerValue(row.file);
    const m = moduleNsPerValue(row.bytes);
    const a = await jsNsPerValue(row.bytes, "f64");
    const b = await jsNsPerValue(row.bytes, "f32");
    for (const [k, v] of Object.entries(n)) push(row, k, v);
    push(row, "module", m);
    push(row, "module/calls", m / n.calls);
    push(row, "module/reused", m / n.reused);
    for (const [name, r] of [["f64", a], ["f32", b]]) {
      push(row, name, r.ns);
      push(row, `${name}/calls`, r.ns / n.calls);
      push(row, `${name}/fresh`, r.ns / n.fresh);
      push(row, `${name} faults`, r.faults);
    }
  }
}
console.log(`node ${process.version}; module ${calls.tier}; native tier ${tier}; ${rounds} rounds, medians`);
const f = (v, w) => v.toFixed(2).padStart(w);
console.log("ns per value      native: calls reused  reader reused  reader fresh  (faults/page)  module  /calls  /reader reused");
for (const r of rows) {
  console.log(`${basename(r.file).padEnd(26)}${f(col(r, "calls"), 12)}${f(col(r, "reused"), 15)}${f(col(r, "fresh"), 14)}`
    + `${f(col(r, "faults"), 15)}${f(col(r, "module"), 8)}${f(col(r, "module/calls"), 8)}${f(col(r, "module/reused"), 16)}`);
}
console.log("decode()                  format  ns/v  /calls reused  /reader fresh  faults/page");
for (const r of rows) {
  for (const name of ["f64", "f32"]) {
    console.log(`${basename(r.file).padEnd(26)}${name.padStart(6)}${f(col(r, name), 6)}${f(col(r, `${name}/calls`), 15)}`
      + `${f(col(r, `${name}/fresh`), 15)}${f(col(r, `${name} faults`), 13)}`);
  }
}
