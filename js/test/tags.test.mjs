// SPDX-License-Identifier: MIT
// Tags: an ID3v2 tag in front (larger than the stream decoder's hold, so that
// it waits for the whole tag) and an ID3v1 tag at the end are reported with
// their byte ranges and change no sample; Blob input reads the same.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { decode, Reader, StreamDecoder } from "../src/index.js";
import { hashResult, tree } from "./support.mjs";

const audio = readFileSync(join(tree, "samples", "demo.mp3"));

function id3v2(bodySize) {
  const tag = new Uint8Array(10 + bodySize);
  tag.set([0x49, 0x44, 0x33, 4, 0, 0]);
  tag.set([(bodySize >> 21) & 0x7f, (bodySize >> 14) & 0x7f, (bodySize >> 7) & 0x7f, bodySize & 0x7f], 6);
  return tag;  // a body of padding (zeros)
}

function id3v1() {
  const tag = new Uint8Array(128);
  tag.set([0x54, 0x41, 0x47]);
  tag.set(new TextEncoder().encode("a title"), 3);
  return tag;
}

test("tags: byte ranges reported, samples unchanged, in every interface", async () => {
  const front = id3v2(300000);
  const back = id3v1();
  const tagged = new Uint8Array(front.length + audio.length + back.length);
  tagged.set(front);
  tagged.set(audio, front.length);
  tagged.set(back, front.length + audio.length);

  const r = await Reader.open(new Blob([tagged]), { format: "f64" });
  const kinds = r.info.tags.map((t) => [t.kindName, t.version, t.offset, t.size]);
  assert.deepEqual(kinds, [["ID3v2", 4, 0, front.length], ["ID3v1", 1, tagged.length - 128, 128]]);
  assert.equal(r.info.audioOffset, front.length + 417);
  const want = hashResult(await decode(audio, { format: "f64" }));
  assert.equal(hashResult(r.read(Infinity)), want);
  r.close();

  assert.equal(hashResult(await decode(tagged.buffer, { format: "f64" })), want);
  const d = await StreamDecoder.create({ format: "f64" });
  const parts = [];
  for (let at = 0; at < tagged.length; at += 4096) parts.push(d.decode(tagged.subarray(at, at + 4096)));
  parts.push(d.flush());
  d.free();
  const n = parts.reduce((a, p) => a + p.samplesDecoded, 0);
  const channelData = [0, 1].map((ch) => {
    const all = new Float64Array(n);
    let o = 0;
    for (const p of parts) {
      if (p.samplesDecoded === 0) continue;
      all.set(p.channelData[ch], o);
      o += p.samplesDecoded;
    }
    return all;
  });
  assert.equal(hashResult({ channelData, samplesDecoded: n }), want);
});
