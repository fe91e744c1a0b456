// SPDX-License-Identifier: MIT
// The demo page: decodes a dropped or chosen file with zeb-mp3, shows its
// stream information and tags, draws the waveform, and plays it through Web
// Audio from the sample under a click (the reader seeks there exactly and the
// page plays what it reads from there on).
import { Reader, toAudioBuffer } from "../src/index.js";

const $ = (id) => document.getElementById(id);
const canvas = $("wave");
let current = null;  // { reader, whole, name, info }
let context = null;
let playing = null;  // { source, startedAt, from }

const CHANNEL_MODES = ["stereo", "joint stereo", "dual channel", "mono"];
const VERSIONS = { 1: "MPEG-1", 2: "MPEG-2", 25: "MPEG-2.5" };
const INFO_FRAMES = ["none", "Xing", "Info", "VBRI"];

function describe(key, value, info) {
  switch (key) {
    case "version": return VERSIONS[value] ?? value;
    case "channelMode": return CHANNEL_MODES[value] ?? value;
    case "infoFrame": return INFO_FRAMES[value] ?? value;
    case "sampleRate": return `${value} Hz`;
    case "bitrate": return `${value} kbit/s`;
    case "totalSamples": return value < 0 ? "unknown" : `${value} (${(value / info.sampleRate).toFixed(3)} s)`;
    default: return String(value);
  }
}

function showInfo(info, errors) {
  const body = $("info").tBodies[0];
  body.replaceChildren();
  for (const [key, value] of Object.entries(info)) {
    if (key === "tags") continue;
    const row = body.insertRow();
    row.insertCell().textContent = key;
    row.insertCell().textContent = describe(key, value, info);
  }
  const tags = $("tags").tBodies[0];
  tags.replaceChildren();
  for (const t of info.tags) {
    const row = tags.insertRow();
    row.insertCell().textContent = t.kindName;
    row.insertCell().textContent = t.version;
    row.insertCell().textContent = `${t.offset} to ${t.offset + t.size - 1} (${t.size} bytes)`;
  }
  if (info.tags.length === 0) tags.insertRow().insertCell().textContent = "none";
  const damage = $("damage").tBodies[0];
  damage.replaceChildren();
  for (const e of errors.slice(0, 20)) {
    const row = damage.insertRow();
    row.insertCell().textContent = `frame ${e.frame}`;
    row.insertCell().textContent = e.message;
  }
  if (errors.length === 0) damage.insertRow().insertCell().textContent = "none";
  if (errors.length > 20) damage.insertRow().insertCell().textContent = `and ${errors.length - 20} more`;
}

// Per pixel column, the minimum and maximum of every channel.
function drawWave(whole, marker = -1) {
  const w = canvas.width;
  const h = canvas.height;
  const g = canvas.getContext("2d");
  g.fillStyle = "#101826";
  g.fillRect(0, 0, w, h);
  const n = whole.samplesDecoded;
  const channels = whole.channelData.length;
  const colours = ["#5fb3ff", "#ffb35f"];
  const band = h / channels;
  for (let ch = 0; ch < channels; ch++) {
    const data = whole.channelData[ch];
    const mid = band * ch + band / 2;
    g.strokeStyle = "#26344a";
    g.beginPath();
    g.moveTo(0, mid + 0.5);
    g.lineTo(w, mid + 0.5);
    g.stroke();
    g.fillStyle = colours[ch];
    for (let x = 0; x < w; x++) {
      const a = Math.floor((x * n) / w);
      const b = Math.max(a + 1, Math.floor(((x + 1) * n) / w));
      let lo = 1;
      let hi = -1;
      for (let i = a; i < b && i < n; i++) {
        const v = data[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      if (hi < lo) continue;
      const top = mid - Math.min(1, hi) * (band / 2 - 2);
      const bottom = mid - Math.max(-1, lo) * (band / 2 - 2);
      g.fillRect(x, top, 1, Math.max(1, bottom - top));
    }
  }
  if (marker >= 0) {
    g.fillStyle = "#ffffff";
    g.fillRect(Math.round((marker * w) / n), 0, 2, h);
  }
}

function stop() {
  if (playing) {
    playing.source.onended = null;
    playing.source.stop();
    playing = null;
  }
}

// Plays from timeline sample `from`: the reader seeks there and the samples it
// reads from there on are what plays, so the first sample heard is that one.
function playFrom(from) {
  if (!current) return;
  stop();
  const { reader, info } = current;
  reader.seek(from);
  const part = reader.read(Infinity);
  if (part.samplesDecoded === 0) return;
  if (!context || context.sampleRate !== info.sampleRate) {
    context?.close();
    try {
      context = new AudioContext({ sampleRate: info.sampleRate });  // no resampling by the page
    } catch {
      context = new AudioContext();
    }
  }
  const source = context.createBufferSource();
  source.buffer = toAudioBuffer(part, context);
  source.connect(context.destination);
  source.onended = () => { playing = null; };
  context.resume();
  source.start();
  playing = { source, startedAt: context.currentTime, from };
  $("where").textContent = `playing from sample ${from} (${(from / info.sampleRate).toFixed(4)} s)`;
  drawWave(current.whole, from);
}

async function open(bytes, name) {
  $("status").textContent = "";
  stop();
  current?.reader.close();
  current = null;
  const t0 = performance.now();
  const reader = await Reader.open(bytes, { format: "f32" });
  const whole = reader.read(Infinity);
  const ms = performance.now() - t0;
  const info = reader.info;
  current = { reader, whole, name, info };
  $("player").hidden = false;
  $("name").textContent = name;
  const seconds = whole.samplesDecoded / info.sampleRate;
  $("timing").textContent = `decoded ${whole.samplesDecoded} samples x ${whole.channelData.length} channels ` +
    `(${seconds.toFixed(2)} s of audio) in ${ms.toFixed(1)} ms, ${(seconds * 1000 / ms).toFixed(0)}x real time`;
  showInfo(info, whole.errors);
  drawWave(whole);
  $("where").textContent = "click the waveform to play from that sample";
  return { ms, whole, info };
}

async function openFile(file) {
  try {
    await open(file, file.name);
  } catch (err) {
    $("status").textContent = `${file.name}: ${err.message}${err.code ? ` (code ${err.code})` : ""}`;
  }
}

$("file").addEventListener("change", (e) => { if (e.target.files[0]) openFile(e.target.files[0]); });
const drop = $("drop");
drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  const f = e.dataTransfer.files[0];
  if (f) openFile(f);
});
$("sample").addEventListener("click", () => loadUrl("../../samples/demo.mp3").catch((err) => {
  $("status").textContent = `the sample: ${err.message}`;
}));
canvas.addEventListener("click", (e) => {
  if (!current) return;
  const rect = canvas.getBoundingClientRect();
  const from = Math.min(current.whole.samplesDecoded - 1, Math.max(0,
    Math.floor(((e.clientX - rect.left) / rect.width) * current.whole.samplesDecoded)));
  playFrom(from);
});
$("play").addEventListener("click", () => playFrom(0));
$("stop").addEventListener("click", stop);

// Fetches and opens a file by URL; returns what the tests check.
async function loadUrl(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const name = decodeURIComponent(new URL(url, location.href).pathname.split("/").pop());
  return open(new Uint8Array(await response.arrayBuffer()), name);
}

// For the browser test: the page's own decoding, and the samples at a seek.
window.zebDemo = {
  loadUrl: async (url) => {
    const { ms, whole, info } = await loadUrl(url);
    return { ms, samples: whole.samplesDecoded, channels: whole.channelData.length, sampleRate: info.sampleRate };
  },
  current: () => current,
  seekAndRead: (from, n) => {
    current.reader.seek(from);
    return current.reader.read(n, { format: "f64" });
  },
};
