// SPDX-License-Identifier: MIT
// Bit identity: every input decoded through decode(), StreamDecoder (random
// chunkings) and Reader (random read sizes) gives exactly the native
// library's doubles, gapless and with every sample; the f32 output is those
// doubles rounded.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { decode, Reader, StreamDecoder } from "../src/index.js";
import { hashResult, inputs, missing, reference, rng, vectorsDir } from "./support.mjs";

function joinResults(parts) {
  const channels = parts.find((p) => p.samplesDecoded > 0)?.channelData.length ?? 0;
  const n = parts.reduce((a, p) => a + p.samplesDecoded, 0);
  const channelData = [];
  for (let ch = 0; ch < channels; ch++) {
    const all = new Float64Array(n);
    let at = 0;
    for (const p of parts) {
      if (p.samplesDecoded === 0) continue;
      all.set(p.channelData[ch], at);
      at += p.samplesDecoded;
    }
    channelData.push(all);
  }
  return { channelData, samplesDecoded: n, errors: parts.flatMap((p) => p.errors) };
}

async function streamed(bytes, options, next) {
  const d = await StreamDecoder.create({ format: "f64", ...options });
  const parts = [];
  for (let at = 0; at < bytes.length;) {
    const n = next();
    parts.push(d.decode(bytes.subarray(at, at + n)));
    at += n;
  }
  parts.push(d.flush());
  d.free();
  return joinResults(parts);
}

async function readInPieces(bytes, options, next) {
  const r = await Reader.open(bytes, { format: "f64", ...options });
  const parts = [];
  for (;;) {
    const p = r.read(next());
    parts.push(p);
    if (p.samplesDecoded === 0 && r.position >= r.info.totalSamples && r.info.totalExact) break;
    if (p.samplesDecoded === 0 && parts.length > 2 && parts.at(-2).samplesDecoded === 0) break;
  }
  r.close();
  return joinResults(parts);
}

test("the conformance vectors are present", (t) => {
  if (!vectorsDir()) missing(t, "conformance vectors not found (set ZEB_MP3_VECTORS)");
});

for (const input of inputs()) {
  test(`bit identity: ${input.name}`, async (t) => {
    const bytes = readFileSync(input.path);
    for (const keepAll of [false, true]) {
      const ref = reference(input, keepAll);
      if (!ref) {
        missing(t, `no native output for ${input.name}: build the release preset`);
        return;
      }
      const options = { gapless: !keepAll };
      const what = `${input.name} ${keepAll ? "all samples" : "gapless"} (against the ${ref.from})`;
      const whole = await decode(bytes, { ...options, format: "f64" });
      assert.equal(whole.samplesDecoded * whole.channelData.length, ref.values, `values of ${what}`);
      assert.equal(hashResult(whole), ref.hash, `decode() of ${what}`);

      const f32 = await decode(bytes, options);
      for (let ch = 0; ch < whole.channelData.length; ch++) {
        assert.ok(f32.channelData[ch] instanceof Float32Array);
        assert.deepEqual(f32.channelData[ch], Float32Array.from(whole.channelData[ch]), `f32 of ${what}`);
      }

      const random = rng(bytes.length + (keepAll ? 1 : 0));
      const chunkings = [() => 1 + Math.floor(random() * 4096), () => 1 + Math.floor(random() * 100000),
        () => (random() < 0.5 ? 1 : 1 + Math.floor(random() * 700))];
      for (const [k, next] of chunkings.entries()) {
        const s = await streamed(bytes, options, next);
        assert.equal(hashResult(s), ref.hash, `StreamDecoder, chunking ${k}, of ${what}`);
        assert.deepEqual(s.errors.map((e) => e.frame), whole.errors.map((e) => e.frame));
      }
      const r = await readInPieces(bytes, options, () => Math.floor(random() * 5000));
      assert.equal(hashResult(r), ref.hash, `Reader.read of ${what}`);
    }
  });
}
