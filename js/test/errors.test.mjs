// SPDX-License-Identifier: MIT
// Hostile input: damaged streams (flipped bits, cut anywhere, runs of
// sync-like bytes, random bytes, as in the C reader's tests), text, nothing,
// bad arguments. Every call returns within its request or gives a
// ZebMp3Error with the reader's code and message, never a hang or a trap.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { decode, Reader, StreamDecoder, ZebMp3Error } from "../src/index.js";
import { rng, tree } from "./support.mjs";

const originals = ["samples/demo.mp3", "tests/cli/data/tone_48k.mp2", "tests/cli/data/mpeg25_8k_mono.mp3"]
  .map((f) => readFileSync(join(tree, f)));

function damaged(round, random) {
  const bytes = Uint8Array.from(originals[round % originals.length]);
  switch (round % 4) {
    case 0:  // flipped bits
      for (let i = 0; i < 200; i++) bytes[Math.floor(random() * bytes.length)] ^= 1 << Math.floor(random() * 8);
      return bytes;
    case 1:  // cut anywhere
      return bytes.subarray(0, Math.floor(random() * bytes.length));
    case 2:  // runs of sync-like bytes
      for (let i = 0; i < 50; i++) {
        const at = Math.floor(random() * bytes.length);
        for (let k = at; k < Math.min(bytes.length, at + 8); k++) bytes[k] = k & 1 ? 0xfb : 0xff;
      }
      return bytes;
    default:  // random bytes
      for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(random() * 256);
      return bytes;
  }
}

// Results are collected in chunks that may be longer than the samples: each
// array's buffer must hold its samples and nothing else.
function assertOnlySamples(result) {
  for (const a of result.channelData) {
    assert.equal(a.length, result.samplesDecoded);
    assert.equal(a.buffer.byteLength, a.byteLength);
  }
}

function isReaderError(err) {
  return err instanceof ZebMp3Error && err.code < 0 && typeof err.message === "string" && err.message.length > 0;
}

test("damaged streams through every call", async () => {
  const random = rng(5);
  for (let round = 0; round < 60; round++) {
    const bytes = damaged(round, random);
    let whole = null;
    try {
      whole = await decode(bytes, { format: "f64", gapless: random() < 0.5 });
      for (const e of whole.errors) assert.ok(Number.isInteger(e.frame) && e.frame >= 0 && e.message.length > 0);
      assertOnlySamples(whole);
    } catch (err) {
      assert.ok(isReaderError(err), String(err));
    }
    let r = null;
    try {
      r = await Reader.open(bytes, { scan: random() < 0.5 });
    } catch (err) {
      assert.ok(isReaderError(err), String(err));
      assert.equal(whole, null, "decode() and Reader.open() agree on what opens");
      continue;
    }
    for (let op = 0; op < 40; op++) {
      if (random() < 0.6) {
        const want = Math.floor(random() * 4097);
        const before = r.position;
        const got = r.read(want, { format: random() < 0.5 ? "f32" : "f64" });
        assert.ok(got.samplesDecoded <= want);
        assertOnlySamples(got);
        assert.equal(r.position, before + got.samplesDecoded);
      } else {
        r.seek(Math.floor(random() * 200000));
      }
    }
    r.close();
    // The same bytes in pieces: samples or a ZebMp3Error.
    try {
      const d = await StreamDecoder.create();
      for (let at = 0; at < bytes.length; at += 997) d.decode(bytes.subarray(at, at + 997));
      d.flush();
      d.free();
    } catch (err) {
      assert.ok(isReaderError(err), String(err));
    }
  }
});

const notAudio = [
  ["nothing", new Uint8Array(0)],
  ["one byte", new Uint8Array([0xff])],
  ["text", readFileSync(join(tree, "README.md"))],
  ["zeros", new Uint8Array(100000)],
  ["sync bytes only", new Uint8Array(5000).fill(0xff)],
];

for (const [what, bytes] of notAudio) {
  test(`no audio: ${what}`, async () => {
    const expectNoAudio = (err) => {
      assert.ok(isReaderError(err), String(err));
      assert.equal(err.code, -5);
      assert.match(err.message, /audio/);
      return true;
    };
    await assert.rejects(decode(bytes), expectNoAudio);
    await assert.rejects(Reader.open(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)), expectNoAudio);
    const d = await StreamDecoder.create();
    assert.equal(d.decode(bytes).samplesDecoded, 0);
    assert.throws(() => d.flush(), expectNoAudio);
    d.free();
  });
}

test("a truncated file: what is there, the cut frame reported", async () => {
  const bytes = originals[0].subarray(0, Math.floor(originals[0].length / 2) + 77);
  const r = await decode(bytes);
  assert.ok(r.samplesDecoded > 40000 && r.samplesDecoded < 176400, String(r.samplesDecoded));
  assert.ok(r.errors.length >= 1 && /truncated/.test(r.errors.at(-1).message), JSON.stringify(r.errors));
});

test("bad arguments", async () => {
  const bytes = originals[1];
  await assert.rejects(decode("not bytes"), (e) => isReaderError(e) && e.code === -1);
  await assert.rejects(decode(bytes, { format: "s16" }), (e) => isReaderError(e) && e.code === -1);
  await assert.rejects(decode(bytes, { channels: 3 }), (e) => isReaderError(e) && e.code === -1);
  const r = await Reader.open(bytes);
  for (const n of [-1, 1.5, NaN, "10", undefined]) assert.throws(() => r.read(n), (e) => isReaderError(e) && e.code === -1);
  for (const p of [-1, 0.5, NaN, Infinity]) assert.throws(() => r.seek(p), (e) => isReaderError(e) && e.code === -1);
  // A huge count reads to the end and no further.
  const all = r.read(Number.MAX_SAFE_INTEGER);
  assert.equal(all.samplesDecoded, r.info.totalSamples);
  assert.equal(r.read(1e15).samplesDecoded, 0);
  r.close();
  r.close();
  assert.throws(() => r.read(1), (e) => isReaderError(e));
  assert.throws(() => r.info, (e) => isReaderError(e));
  const d = await StreamDecoder.create();
  assert.throws(() => d.decode(42), (e) => isReaderError(e) && e.code === -1);
  d.decode(bytes);
  d.flush();
  assert.throws(() => d.decode(bytes), (e) => isReaderError(e) && e.code === -1);
  d.free();
  assert.throws(() => d.decode(bytes), (e) => isReaderError(e));
});

test("forced channels: mono to two and two to mono", async () => {
  const stereo = originals[0];
  const mono = await decode(stereo, { channels: 1, format: "f64" });
  const two = await decode(stereo, { format: "f64" });
  assert.equal(mono.channelData.length, 1);
  for (let i = 0; i < 2000; i++) {
    assert.equal(mono.channelData[0][i], (two.channelData[0][i] + two.channelData[1][i]) / 2);
  }
  const up = await decode(originals[2], { channels: 2 });
  assert.equal(up.channelData.length, 2);
  assert.deepEqual(up.channelData[0], up.channelData[1]);
});

test("the package's version is the library's", async () => {
  const { readFileSync: read } = await import("node:fs");
  const pkg = JSON.parse(read(join(tree, "js", "package.json"), "utf8"));
  const { init } = await import("../src/index.js");
  assert.equal((await init()).version, pkg.version);
});
