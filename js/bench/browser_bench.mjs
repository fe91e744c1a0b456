// SPDX-License-Identifier: MIT
// Speed in Firefox against its own decoder: each round decodes every file in
// a page with this package's decode() (f32, as Web Audio holds samples) and
// with the browser's decodeAudioData() in an OfflineAudioContext at the
// file's own sampling rate (so the browser does not resample), alternately;
// the table gives medians of nanoseconds per output value and of the
// per-round ratios (ours / the browser's). Timers at full precision. Not a
// test: nothing is asserted.
// Usage: node bench/browser_bench.mjs [DIR|FILE...] [--rounds N]
//   DIR defaults to build/bench-inputs (bench/make_inputs.sh DIR writes it).
import { readdirSync, statSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { serve } from "../demo/serve.mjs";
import { launchFirefox } from "../test/browser/firefox.mjs";
import { tree } from "../test/support.mjs";

const args = process.argv.slice(2);
const at = args.indexOf("--rounds");
const rounds = at >= 0 ? Number(args.splice(at, 2)[1]) : 9;
let files = args.length ? args : [join(tree, "build", "bench-inputs")];
files = files.flatMap((f) => (statSync(f).isDirectory()
  ? readdirSync(f).filter((n) => /\.(mp[123])$/.test(n)).sort().map((n) => join(f, n)) : [f]));
const dirs = [...new Set(files.map((f) => dirname(f)))];
const mounts = Object.fromEntries(dirs.map((d, i) => [`/@bench${i}/`, d]));
const urls = files.map((f) => ({ name: basename(f), url: `/@bench${dirs.indexOf(dirname(f))}/${basename(f)}` }));

const { server, url } = await serve({ root: tree, mounts });
const browser = await launchFirefox({ "privacy.reduceTimerPrecision": false });
try {
  const page = await browser.newPage();
  await page.goto(`${url}/js/demo/index.html`);
  const out = await page.evaluate(async (list, moduleUrl, rounds) => {
    const { decode, init } = await import(moduleUrl);
    const { tier } = await init();
    const median = (v) => {
      const s = [...v].sort((a, b) => a - b);
      return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    };
    // Steady state: the engine compiles the module's optimised code in the
    // background (a while on one core); decode until it is in place.
    const warm = new Uint8Array(await (await fetch(list[0].url)).arrayBuffer());
    for (const start = performance.now(); performance.now() - start < 3000;) await decode(warm);
    const rows = [];
    for (const f of list) {
      const bytes = new Uint8Array(await (await fetch(f.url)).arrayBuffer());
      const first = await decode(bytes);
      const rate = first.sampleRate;
      const channels = first.channelData.length;
      const ours = [];
      const theirs = [];
      const ratios = [];
      for (let r = 0; r < rounds + 1; r++) {
        let t = performance.now();
        const a = await decode(bytes);
        const tOurs = performance.now() - t;
        const context = new OfflineAudioContext(channels, Math.max(1, a.samplesDecoded), rate);
        const copy = bytes.slice().buffer;  // decodeAudioData takes the buffer over
        t = performance.now();
        let b;
        try {
          b = await context.decodeAudioData(copy);
        } catch (err) {
          rows.push({ name: f.name, rate, ours: median(ours.length ? ours : [(tOurs * 1e6) / (a.samplesDecoded * channels)]),
            error: `${err.name}: ${err.message}` });
          break;
        }
        const tTheirs = performance.now() - t;
        if (r === 0) continue;  // warm-up round
        ours.push((tOurs * 1e6) / (a.samplesDecoded * channels));
        theirs.push((tTheirs * 1e6) / (b.length * b.numberOfChannels));
        ratios.push(ours.at(-1) / theirs.at(-1));
      }
      if (rows.at(-1)?.name !== f.name) rows.push({ name: f.name, rate, ours: median(ours), theirs: median(theirs), ratio: median(ratios) });
    }
    return { tier, rows };
  }, urls, `${url}/js/src/index.js`, rounds);
  console.log(`${await browser.version()}; zeb-mp3 module ${out.tier}; ${rounds} rounds, medians`);
  console.log("file                      zeb-mp3 ns/v  decodeAudioData ns/v  ratio");
  for (const r of out.rows) {
    if (r.error) {
      console.log(`${r.name.padEnd(26)}${r.ours.toFixed(2).padStart(12)}  the browser cannot decode it (${r.error})`);
    } else {
      console.log(`${r.name.padEnd(26)}${r.ours.toFixed(2).padStart(12)}${r.theirs.toFixed(2).padStart(22)}${r.ratio.toFixed(3).padStart(7)}`);
    }
  }
} finally {
  await browser.close();
  server.close();
}
