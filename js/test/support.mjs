// SPDX-License-Identifier: MIT
// What the tests share: the inputs (the tree's test files and the conformance
// vectors), the native program's output for each, and hashing.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { init } from "../src/index.js";

export const tree = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");

// ZEB_MP3_JS_SIMD=0: the tests run on the scalar module (scalar.test.mjs does).
export const calls = await init({ simd: process.env.ZEB_MP3_JS_SIMD !== "0" });

const requireData = process.env.ZEB_MP3_REQUIRE_TEST_DATA === "1";

export function vectorsDir() {
  const dir = process.env.ZEB_MP3_VECTORS ?? join(tree, "..", "shared", "vectors");
  return existsSync(dir) ? dir : null;
}

// Skips (or, with ZEB_MP3_REQUIRE_TEST_DATA=1, fails) a test that lacks data.
export function missing(t, what) {
  if (requireData) throw new Error(`test data required: ${what}`);
  t.skip(`${what} (skipped)`);
}

/** The inputs: { name, path } of the tree's files, then of the vectors when present. */
export function inputs() {
  const list = [{ name: "samples/demo.mp3", path: join(tree, "samples", "demo.mp3") }];
  const data = join(tree, "tests", "cli", "data");
  for (const f of readdirSync(data).sort()) list.push({ name: `tests/cli/data/${f}`, path: join(data, f) });
  const vectors = vectorsDir();
  if (vectors) {
    for (const f of readdirSync(vectors).sort()) {
      if (f.endsWith(".bit")) list.push({ name: `vectors/${f}`, path: join(vectors, f), vector: true });
    }
  }
  return list;
}

/** SHA-256 of the samples interleaved as little-endian doubles (what `zebmp3 -f f64 --raw` writes). */
export function hashResult(result) {
  const c = result.channelData.length;
  const n = result.samplesDecoded;
  const all = new Float64Array(n * c);
  for (let ch = 0; ch < c; ch++) {
    const d = result.channelData[ch];
    for (let i = 0; i < n; i++) all[i * c + ch] = d[i];
  }
  return createHash("sha256").update(new Uint8Array(all.buffer)).digest("hex");
}

export function hashBytes(bytes) {
  return createHash("sha256").update(bytes).digest("hex");
}

// The native program: ZEB_MP3_NATIVE, else the release build's.
export function nativeProgram() {
  const p = process.env.ZEB_MP3_NATIVE ?? join(tree, "build", "release", "tools", "zebmp3");
  return existsSync(p) ? p : null;
}

const recorded = JSON.parse(readFileSync(join(tree, "js", "test", "reference.json"), "utf8"));

/**
 * The native library's output for an input: { hash, values } of the f64
 * samples, gapless or all (keepAll). From the native program when it is built
 * (the same tree's decoder), else from test/reference.json, which
 * scripts/make-reference.mjs writes with it.
 */
export function reference(input, keepAll = false) {
  const program = nativeProgram();
  if (program) {
    const args = ["decode", input.path, "-o", "-", "-f", "f64", "--raw", "-q"];
    if (keepAll) args.push("--no-gapless");
    const out = execFileSync(program, args, { maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "ignore"] });
    return { hash: hashBytes(out), values: out.length / 8, from: "native program" };
  }
  const r = recorded[input.name]?.[keepAll ? "all" : "gapless"];
  return r ? { ...r, from: "reference.json" } : null;
}

// A small deterministic generator, so that a failing chunking can be replayed.
export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
