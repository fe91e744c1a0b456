// SPDX-License-Identifier: MIT
// Memory: readers, stream decoders and whole decodings give back what they
// took, so that a thousand of them do not grow the module's memory.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { decode, init, Reader, StreamDecoder } from "../src/index.js";
import { tree } from "./support.mjs";  // loads the module the environment asks for

const bytes = readFileSync(join(tree, "tests", "cli", "data", "gapless_44k_stereo.mp3"));

test("1000 open, read, close loops do not grow the module's memory", async () => {
  const calls = await init();
  const loop = async () => {
    const r = await Reader.open(bytes);
    r.read(5000);
    r.seek(1000);
    r.read(100);
    r.close();
  };
  for (let i = 0; i < 20; i++) await loop();
  const before = calls.memory.buffer.byteLength;
  for (let i = 0; i < 1000; i++) await loop();
  assert.equal(calls.memory.buffer.byteLength, before);
});

test("1000 stream decoders and decodings do not grow the module's memory", async () => {
  const calls = await init();
  const loop = async () => {
    const d = await StreamDecoder.create();
    d.decode(bytes.subarray(0, 3000));
    d.decode(bytes.subarray(3000));
    d.flush();
    d.free();
    await decode(bytes.subarray(0, 20000));
    await assert.rejects(decode(new Uint8Array(3000)));
  };
  for (let i = 0; i < 20; i++) await loop();
  const before = calls.memory.buffer.byteLength;
  for (let i = 0; i < 1000; i++) await loop();
  assert.equal(calls.memory.buffer.byteLength, before);
});

test("readers and stream decoders dropped without close() are freed once collected", async () => {
  const { setFlagsFromString } = await import("node:v8");
  const { runInNewContext } = await import("node:vm");
  setFlagsFromString("--expose-gc");
  const gc = runInNewContext("gc");
  const calls = await init();
  const drop = async (count) => {
    for (let i = 0; i < count; i++) {
      const r = await Reader.open(bytes);
      r.read(2000);
      const d = await StreamDecoder.create();
      d.decode(bytes.subarray(0, 1000));
    }
  };
  const settle = async () => {
    for (let i = 0; i < 10; i++) {
      gc();
      await new Promise((ok) => setTimeout(ok, 5));
    }
  };
  // The first rounds grow the memory to what 100 live objects need.
  for (let round = 0; round < 2; round++) {
    await drop(100);
    await settle();
  }
  const before = calls.memory.buffer.byteLength;
  for (let round = 0; round < 10; round++) {
    await drop(100);
    await settle();
  }
  assert.equal(calls.memory.buffer.byteLength, before);
});
