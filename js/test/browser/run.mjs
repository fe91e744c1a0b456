// SPDX-License-Identifier: MIT
// The browser test: the demo page in headless Firefox decodes samples/demo.mp3
// (and the test inputs given with --all); the samples must be the native
// library's bits, in the page (the SIMD module) and in a Web Worker (the
// scalar one); the waveform must be drawn;
// a seek must give the whole decoding's samples from there. The screenshot of
// the page is kept in build/js-test/ (ZEB_MP3_ARTEFACTS overrides).
// Usage: node test/browser/run.mjs [--all]
import { mkdirSync } from "node:fs";
import { join, relative } from "node:path";
import { serve } from "../../demo/serve.mjs";
import { inputs, reference, tree, vectorsDir } from "../support.mjs";
import { launchFirefox } from "./firefox.mjs";

const all = process.argv.includes("--all");
const artefacts = process.env.ZEB_MP3_ARTEFACTS ?? join(tree, "build", "js-test");
mkdirSync(artefacts, { recursive: true });

// Runs in the page (and in the worker): decodes a URL to f64 and hashes the
// samples interleaved, as the native program writes them.
const hashInPage = async (url, moduleUrl, simd) => {
  const { decode, init } = await import(moduleUrl);
  const { tier } = await init(simd === undefined ? {} : { simd });
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const r = await decode(bytes, { format: "f64" });
  const c = r.channelData.length;
  const n = r.samplesDecoded;
  const inter = new Float64Array(n * c);
  for (let ch = 0; ch < c; ch++) for (let i = 0; i < n; i++) inter[i * c + ch] = r.channelData[ch][i];
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", inter.buffer));
  return { hash: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join(""), values: n * c, tier };
};

const failures = [];
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures.push(what);
};

const vectors = vectorsDir();
const { server, url } = await serve({ root: tree, mounts: vectors ? { "/@vectors/": vectors } : {} });
const started = performance.now();
let browser;
try {
  browser = await launchFirefox();
  const page = await browser.newPage();
  page.on("pageerror", (err) => check(false, `page error: ${err.message}`));
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(`${url}/js/demo/index.html`);
  await page.waitForFunction(() => window.zebDemo !== undefined);
  console.log(`Firefox ${await browser.version()}, page at ${url}/js/demo/`);

  // The page's own path: open, decode, draw.
  const shown = await page.evaluate((u) => window.zebDemo.loadUrl(u), "/samples/demo.mp3");
  check(shown.samples === 176400 && shown.channels === 2, `page decoded samples/demo.mp3: ${shown.samples} x ${shown.channels} in ${shown.ms.toFixed(1)} ms`);
  const drawn = await page.evaluate(() => {
    const c = document.getElementById("wave");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 200 || d[i] > 200) lit++;
    return lit / (c.width * c.height);
  });
  check(drawn > 0.02, `waveform drawn: ${(100 * drawn).toFixed(1)}% of the canvas lit`);
  const seekOk = await page.evaluate(() => {
    const cur = window.zebDemo.current();
    for (const from of [0, 1151, 1152, 44100, 100001, 176399]) {
      const part = window.zebDemo.seekAndRead(from, 2000);
      for (let ch = 0; ch < part.channelData.length; ch++) {
        for (let i = 0; i < part.samplesDecoded; i++) {
          if (Math.fround(part.channelData[ch][i]) !== cur.whole.channelData[ch][from + i]) return `differs after seek(${from})`;
        }
      }
    }
    return "";
  });
  check(seekOk === "", `seeks in the page give the whole decoding's samples ${seekOk}`);
  const buffered = await page.evaluate(async (moduleUrl) => {
    const { toAudioBuffer } = await import(moduleUrl);
    const cur = window.zebDemo.current();
    const n = cur.whole.samplesDecoded;
    const b = toAudioBuffer(cur.whole, new OfflineAudioContext(2, n, cur.info.sampleRate));
    if (b.length !== n || b.sampleRate !== cur.info.sampleRate || b.numberOfChannels !== 2) return "shape";
    for (let ch = 0; ch < 2; ch++) {
      const d = b.getChannelData(ch);
      for (let i = 0; i < n; i++) if (d[i] !== cur.whole.channelData[ch][i]) return `channel ${ch} sample ${i}`;
    }
    return "";
  }, `${url}/js/src/index.js`);
  check(buffered === "", `toAudioBuffer holds the decoded samples ${buffered}`);
  const shot = join(artefacts, "demo.png");
  await page.screenshot({ path: shot, fullPage: true });
  console.log(`screenshot: ${relative(process.cwd(), shot)}`);

  // Bit identity in the page and in a module worker.
  const list = inputs().filter((i) => all || i.name === "samples/demo.mp3");
  const moduleUrl = `${url}/js/src/index.js`;
  const rows = [];
  for (const input of list) {
    const ref = reference(input);
    if (!ref) {
      check(false, `no native output for ${input.name}: build the release preset`);
      continue;
    }
    const fileUrl = input.vector ? `/@vectors/${input.path.split("/").pop()}` : `/${relative(tree, input.path)}`;
    const inPage = await page.evaluate(hashInPage, fileUrl, moduleUrl);
    rows.push([input.name, inPage.hash === ref.hash]);
    check(inPage.hash === ref.hash && inPage.values === ref.values, `page (${inPage.tier}): ${input.name} bit-identical to the ${ref.from}`);
  }
  const inWorker = await page.evaluate(async (moduleUrl, code) => {
    const blob = new Blob([`import(${JSON.stringify(moduleUrl)}).then(async () => {
      const hashInPage = ${code};
      postMessage(await hashInPage(${JSON.stringify(new URL("/samples/demo.mp3", moduleUrl).href)}, ${JSON.stringify(moduleUrl)}, false));
    }).catch((e) => postMessage({ error: String(e) }));`], { type: "text/javascript" });
    const worker = new Worker(URL.createObjectURL(blob), { type: "module" });
    return new Promise((ok) => { worker.onmessage = (e) => ok(e.data); });
  }, moduleUrl, hashInPage.toString());
  const demoRef = reference(list[0]);
  check(inWorker.hash === demoRef.hash && inWorker.tier === "generic",
    `Web Worker, scalar module (${inWorker.tier}): samples/demo.mp3 bit-identical ${inWorker.error ?? ""}`);
} catch (err) {
  check(false, `browser test: ${err.stack ?? err}`);
} finally {
  await browser?.close();
  server.close();
}
console.log(`${failures.length === 0 ? "passed" : `${failures.length} failed`} in ${((performance.now() - started) / 1000).toFixed(1)} s`);
process.exitCode = failures.length === 0 ? 0 : 1;
