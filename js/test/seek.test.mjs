// SPDX-License-Identifier: MIT
// Seeking: after seek(p) the samples read equal the whole decoding's from p
// on, at frame edges (of the decoded and of the gapless timeline) and at
// random positions, forwards and backwards, and at and past the end.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { Reader } from "../src/index.js";
import { rng, tree } from "./support.mjs";

const files = ["samples/demo.mp3", "tests/cli/data/gapless_44k_stereo.mp3", "tests/cli/data/tone_48k.mp2",
  "tests/cli/data/mpeg25_8k_mono.mp3", "tests/cli/data/free_44k_stereo.mp3", "tests/cli/data/gapless_22k_mono.mp3"];

function frameSamples(info) {
  if (info.layer === 1) return 384;
  return info.layer === 3 && info.version !== 1 ? 576 : 1152;
}

for (const name of files) {
  for (const gapless of [true, false]) {
    test(`seek: ${name}${gapless ? "" : " (every sample)"}`, async () => {
      const bytes = readFileSync(join(tree, name));
      const r = await Reader.open(bytes, { format: "f64", gapless });
      const whole = r.read(Infinity);
      const total = whole.samplesDecoded;
      const spf = frameSamples(r.info);
      const skip = r.info.gapless ? r.info.encoderDelay + 529 : 0;
      const positions = [0, 1, total - 1, total];
      for (let k = 1; k * spf < total + skip; k += 1 + (k >> 2)) {
        for (const p of [k * spf - skip, k * spf - skip - 1, k * spf - skip + 1, k * spf]) {
          if (p >= 0 && p <= total) positions.push(p);
        }
      }
      const random = rng(total);
      for (let i = 0; i < 40; i++) positions.push(Math.floor(random() * total));
      for (const p of positions) {
        r.seek(p);
        assert.equal(r.position, p);
        const want = Math.min(3000, total - p);
        const got = r.read(3000);
        assert.equal(got.samplesDecoded, want, `samples read after seek(${p})`);
        for (let ch = 0; ch < whole.channelData.length; ch++) {
          assert.deepEqual(got.channelData[ch], whole.channelData[ch].subarray(p, p + want), `channel ${ch} after seek(${p})`);
        }
      }
      r.seek(total + 100000);  // past the end: at the end
      assert.equal(r.read(10).samplesDecoded, 0);
      r.close();
    });
  }
}
