// SPDX-License-Identifier: MIT
// Results whose length the stream states wrongly or not at all (streams
// joined end to end: the first one's length, then more), mono and stereo,
// with the channel option: the samples arrive in growing pieces and are
// joined, and must still be the native program's, in arrays of exactly their
// samples (no part of a larger chunk handed out).
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { decode, Reader, StreamDecoder } from "../src/index.js";
import { hashResult, nativeProgram, reference, tree } from "./support.mjs";

function joined(file, times) {
  const one = readFileSync(join(tree, file));
  const all = new Uint8Array(one.length * times);
  for (let i = 0; i < times; i++) all.set(one, i * one.length);
  return all;
}

function assertOnlySamples(result, what) {
  for (const a of result.channelData) {
    assert.equal(a.length, result.samplesDecoded, what);
    assert.equal(a.buffer.byteLength, a.byteLength, `${what}: the array's buffer holds only its samples`);
  }
}

function assertRounded(f32, f64, what) {
  assert.equal(f32.samplesDecoded, f64.samplesDecoded, what);
  for (let ch = 0; ch < f64.channelData.length; ch++) {
    assert.deepEqual(f32.channelData[ch], Float32Array.from(f64.channelData[ch]), what);
  }
}

const cases = [
  { name: "stereo, joined twice", bytes: joined("samples/demo.mp3", 2) },
  { name: "stereo to one channel, joined twice", bytes: joined("samples/demo.mp3", 2), channels: 1 },
  { name: "mono, joined 20 times", bytes: joined("tests/cli/data/gapless_22k_mono.mp3", 20) },
  { name: "mono to two channels, joined 20 times", bytes: joined("tests/cli/data/gapless_22k_mono.mp3", 20), channels: 2 },
];

for (const c of cases) {
  test(`length not known at open: ${c.name}`, async () => {
    const options = c.channels ? { channels: c.channels } : {};
    const r = await Reader.open(c.bytes, { ...options, format: "f64" });
    assert.equal(r.info.totalExact, 0, "the case is one whose length the stream does not give");
    const read = r.read(Infinity);
    r.close();
    assertOnlySamples(read, `Reader.read of ${c.name}`);

    const whole = await decode(c.bytes, { ...options, format: "f64" });
    assertOnlySamples(whole, `decode() of ${c.name}`);
    assert.equal(hashResult(read), hashResult(whole), `Reader.read against decode() of ${c.name}`);
    if (!c.channels && nativeProgram()) {
      const dir = mkdtempSync(join(tmpdir(), "zeb-mp3-"));
      try {
        const path = join(dir, "joined.mp3");
        writeFileSync(path, c.bytes);
        assert.equal(hashResult(whole), reference({ path }).hash, `decode() of ${c.name} against the native program`);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    }

    const r32 = await Reader.open(c.bytes, options);
    const read32 = r32.read(Infinity);
    r32.close();
    assertOnlySamples(read32, `Reader.read f32 of ${c.name}`);
    assertRounded(read32, whole, `Reader.read f32 of ${c.name}`);
    const whole32 = await decode(c.bytes, options);
    assertRounded(whole32, whole, `decode() f32 of ${c.name}`);

    // Large pieces: each call returns many frames' samples.
    const d = await StreamDecoder.create(options);
    const parts = [d.decode(c.bytes.subarray(0, c.bytes.length >> 1)), d.decode(c.bytes.subarray(c.bytes.length >> 1)), d.flush()];
    d.free();
    let at = 0;
    for (const p of parts) {
      assertOnlySamples(p, `StreamDecoder of ${c.name}`);
      for (let ch = 0; ch < p.channelData.length; ch++) {
        assert.deepEqual(p.channelData[ch], whole32.channelData[ch].subarray(at, at + p.samplesDecoded), `StreamDecoder of ${c.name}`);
      }
      at += p.samplesDecoded;
    }
    assert.equal(at, whole.samplesDecoded);
  });
}
