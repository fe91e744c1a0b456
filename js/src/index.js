// SPDX-License-Identifier: MIT
// zeb-mp3: MPEG audio (Layers I, II and III) decoded by the ZEB_MP3 reader
// compiled to WebAssembly: the same 64-bit samples as the C library, gapless,
// with sample-exact seeking and the stream's information.
import { init, simdSupported, ZebMp3Error, cString, discardInstance, registerSource, unregisterSource } from "./wasm.js";

export { init, simdSupported, ZebMp3Error };

const FORMATS = { f64: { code: 0, bytes: 8, Array: Float64Array }, f32: { code: 1, bytes: 4, Array: Float32Array } };
const ERR_ARGUMENT = -1;
const ERR_MEMORY = -2;
const ERR_IO = -4;
const ERR_RATE_CHANGE = -8;
const ERR_FAILED = -10;
const MAX_INPUT = 0x7fff0000;  // bytes: a memory source lives in the module's 32-bit memory
const TAG_KINDS = { 1: "ID3v2", 2: "ID3v1", 3: "ID3v1 enhanced", 4: "APE", 5: "Lyrics3" };
const DAMAGE = { 1: "damaged frame (rejected by the decoder), replaced by silence",
  2: "truncated frame, replaced by silence", 3: "damaged frame (output beyond any encoder's range), replaced by silence",
  4: "frame whose CRC does not match, replaced by silence" };
const CRC_MODES = { ignore: 0, report: 1, reject: 2 };

function formatOf(options) {
  const name = options?.format ?? "f32";
  const f = FORMATS[name];
  if (!f) throw new ZebMp3Error(ERR_ARGUMENT, `unknown format "${name}" (f32 or f64)`);
  return f;
}

function flagsOf(options = {}) {
  const channels = options.channels ?? 0;
  if (channels !== 0 && channels !== 1 && channels !== 2) {
    throw new ZebMp3Error(ERR_ARGUMENT, `channels must be 0 (from the stream), 1 or 2, not ${channels}`);
  }
  const crc = CRC_MODES[options.crc ?? "ignore"];
  if (crc === undefined) throw new ZebMp3Error(ERR_ARGUMENT, `crc must be "ignore", "report" or "reject", not ${options.crc}`);
  const flags = (options.gapless === false ? 1 : 0) | (options.scan ? 2 : 0) |
    (options.skipRateChange ? 4 : 0) | (options.singleFrame ? 8 : 0) | (crc << 4);
  return { flags, channels };
}

function camel(name) {
  return name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
}

function bytesOf(source) {
  if (source instanceof Uint8Array) return source;
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  return null;
}

// Frees a handle's memory when its object is collected without close()/free().
const finalizer = new FinalizationRegistry((held) => held.release());

// One reader handle in one module instance, with its buffers.
class Native {
  constructor(calls) {
    this.calls = calls;
    this.e = calls.exports;
    this.handle = 0;
    this.ptrs = [];
    this.scratch = this.alloc(64 * 8);  // field values, error codes
    this.out = 0;
    this.stepSamples = 0;
    this.planar = 0;
    this.outSamples = 0;
    this.deferred = 0;  // an error met after the samples of the last read: the next read's result
    this.spare = null;  // a collector's chunk kept for the next result (Collector)
  }

  alloc(bytes) {
    const p = this.e.zjs_malloc(bytes);
    if (p === 0) throw new ZebMp3Error(ERR_MEMORY, "out of memory");
    this.ptrs.push(p);
    return p;
  }

  // Runs f on the module; a trap discards the instance and becomes an error.
  guard(f) {
    if (this.calls.dead) throw new ZebMp3Error(ERR_FAILED, "the decoder's module failed earlier; open again");
    try {
      return f(this.e);
    } catch (err) {
      if (err instanceof WebAssembly.RuntimeError) {
        discardInstance(this.calls);
        throw new ZebMp3Error(ERR_MEMORY, `the decoder's module failed: ${err.message}`);
      }
      if (err instanceof RangeError) throw new ZebMp3Error(ERR_MEMORY, `out of memory: ${err.message}`);
      throw err;
    }
  }

  fail(code) {
    return new ZebMp3Error(code, cString(this.calls.memory, this.e.zjs_error_string(code)));
  }

  record(kind, fill) {
    const names = this.calls.fields[kind];
    const rc = this.guard(() => fill(this.scratch));
    if (rc < 0) throw this.fail(rc);
    const values = new Float64Array(this.calls.memory.buffer, this.scratch, names.length);
    const out = {};
    names.forEach((n, i) => { out[camel(n)] = values[i]; });
    return out;
  }

  info() {
    const info = this.record("info", (p) => this.e.zjs_info(this.handle, p));
    info.tags = [];
    for (let i = 0; i < info.tagCount; i++) {
      const tag = this.record("tag", (p) => this.e.zjs_tag(this.handle, i, p));
      tag.kindName = TAG_KINDS[tag.kind] ?? "unknown";
      info.tags.push(tag);
    }
    return info;
  }

  stats() {
    return this.record("stats", (p) => this.e.zjs_stats(this.handle, p));
  }

  // Room for the read buffers: scratch for one step of interleaved doubles,
  // planar for a block of samples per channel (doubles at most).
  reserve(step, block) {
    if (step > this.stepSamples) {
      this.out = this.alloc(step * 2 * 8);
      this.stepSamples = step;
    }
    if (block > this.outSamples) {
      this.planar = this.alloc(block * 2 * 8);
      this.outSamples = block;
    }
  }

  release() {
    if (this.calls.dead) return;
    if (this.handle !== 0) this.e.zjs_close(this.handle);
    this.handle = 0;
    for (const p of this.ptrs) this.e.zjs_free(p);
    this.ptrs = [];
    this.spare = null;
  }
}

// The largest array a collector makes at once (samples per channel): a longer
// result is collected in several and copied together at the end.
const MAX_CHUNK = 1 << 27;

// The most samples per channel of a chunk that a reader or decoder keeps
// between calls, so that the next result of unknown length is collected in
// memory already touched rather than in fresh pages.
const SPARE_MAX = 1 << 16;

// Collects samples into one array per channel, each sample written once: into
// arrays of the expected length when the caller knows it, else into chunks of
// growing size (each at least as long as all before it; the first may be the
// holder's spare from an earlier call), which the result copies into arrays of
// the samples' length.
class Collector {
  constructor(channels, format, expected = 0, holder = null) {
    this.channels = channels;
    this.format = format;
    this.holder = holder;
    this.chunks = [];  // filled chunks: { arrays, length }
    this.arrays = null;  // the chunk being filled
    this.capacity = 0;
    this.used = 0;
    this.length = 0;
    this.errors = [];
    if (expected > 0 && Number.isFinite(expected)) {
      this.holder = null;  // the arrays made here are the result's own
      this.grow(Math.min(expected, MAX_CHUNK));
    }
  }

  grow(capacity) {
    if (this.arrays != null) this.chunks.push({ arrays: this.arrays, length: this.used });
    const spare = this.holder?.spare;
    if (spare != null && spare.format === this.format && spare.arrays.length === this.channels
      && spare.arrays[0].length >= capacity) {
      this.holder.spare = null;
      this.arrays = spare.arrays;
    } else {
      this.arrays = [];
      for (let ch = 0; ch < this.channels; ch++) this.arrays.push(new this.format.Array(capacity));
    }
    this.capacity = this.arrays[0]?.length ?? capacity;
    this.used = 0;
  }

  // `samples` per channel, planar at ptr in memory with a stride of `stride` samples.
  add(memory, ptr, samples, stride) {
    const { bytes, Array: Type } = this.format;
    for (let done = 0; done < samples;) {
      if (this.used === this.capacity) this.grow(Math.min(Math.max(samples - done, this.length, 16384), MAX_CHUNK));
      const take = Math.min(samples - done, this.capacity - this.used);
      for (let ch = 0; ch < this.channels; ch++) {
        this.arrays[ch].set(new Type(memory.buffer, ptr + (ch * stride + done) * bytes, take), this.used);
      }
      this.used += take;
      this.length += take;
      done += take;
    }
  }

  result(sampleRate) {
    let channelData = this.arrays ?? [];
    if (this.chunks.length > 0 || this.used !== this.capacity || this.holder != null) {
      if (this.arrays != null) this.chunks.push({ arrays: this.arrays, length: this.used });
      channelData = [];
      for (let ch = 0; ch < this.channels; ch++) {
        const all = new this.format.Array(this.length);
        let at = 0;
        for (const c of this.chunks) {
          if (c.length === 0) continue;
          all.set(c.length === c.arrays[ch].length ? c.arrays[ch] : c.arrays[ch].subarray(0, c.length), at);
          at += c.length;
        }
        channelData.push(all);
      }
      // The largest chunk that is small enough waits for the next call.
      if (this.holder != null) {
        let keep = this.holder.spare?.format === this.format ? this.holder.spare.arrays : null;
        for (const c of this.chunks) {
          const n = c.arrays[0]?.length ?? 0;
          if (n <= SPARE_MAX && n > (keep?.[0]?.length ?? 0)) keep = c.arrays;
        }
        if (keep != null && keep.length > 0) this.holder.spare = { format: this.format, arrays: keep };
      }
    }
    if (channelData.length < this.channels) {
      channelData = Array.from({ length: this.channels }, () => new this.format.Array(0));
    }
    return { channelData, sampleRate, samplesDecoded: this.length, errors: this.errors };
  }
}

// Samples per channel of one frame of the stream: each read covers about one
// frame, so a damaged frame's report names its own frame.
function frameSamples(info) {
  if (info.layer === 1) return 384;
  return info.layer === 3 && info.version !== 1 ? 576 : 1152;
}

// Reads up to `limit` samples per channel (Infinity: to the end) into the
// collector `out`; true when the stream ended (its end, or a rate change,
// which adds an entry to out.errors).
function readInto(native, info, format, limit, out) {
  const step = frameSamples(info);
  const block = 16 * step;
  native.reserve(step, block);
  const { e, handle } = native;
  const memory = native.calls.memory;
  const { out: scratch, planar } = native;
  const channels = info.channels;
  return native.guard(() => {
    for (let got = 0; got < limit;) {
      const want = Math.min(block, limit - got);
      let n = native.deferred;
      native.deferred = 0;
      if (n === 0) {
        n = e.zjs_read_planar(handle, scratch, planar, want, format.code, channels, step);
        if (n > 0) {
          out.add(memory, planar, n, want);
          got += n;
          native.deferred = e.zjs_deferred_error();
        }
        for (let k = 0, count = e.zjs_damage_count(); k < count; k++) {
          const [frame, offset, reason] = new Float64Array(memory.buffer, e.zjs_damage_entry(k), 3);
          out.errors.push({ frame, message: offset >= 0 ? `${DAMAGE[reason] ?? DAMAGE[1]} at byte ${offset}` : DAMAGE[1] });
        }
      }
      if (n === 0) return true;
      if (n < 0) {
        if (n !== ERR_RATE_CHANGE) throw native.fail(n);
        const now = native.stats();
        out.errors.push({ frame: now.framesDecoded, message: `${cString(memory, e.zjs_error_string(n))} at byte ${now.rateChangeOffset}` });
        return true;
      }
    }
    return false;
  });
}

/**
 * Reads a stream held in memory (Uint8Array, ArrayBuffer, Blob or File) with
 * sample-exact seeking; see index.d.ts.
 */
export class Reader {
  static async open(source, options = {}) {
    let bytes = bytesOf(source);
    if (bytes == null && typeof Blob !== "undefined" && source instanceof Blob) {
      bytes = new Uint8Array(await source.arrayBuffer());
    }
    if (bytes == null) {
      throw new ZebMp3Error(ERR_ARGUMENT, "Reader.open: give a Uint8Array, an ArrayBuffer, a Blob or a File");
    }
    const format = formatOf(options);
    const { flags, channels } = flagsOf(options);
    const calls = await init(options);
    if (bytes.length > MAX_INPUT) throw new ZebMp3Error(ERR_MEMORY, "the input is larger than the module's memory");
    const native = new Native(calls);
    try {
      const data = native.alloc(Math.max(bytes.length, 1));
      new Uint8Array(calls.memory.buffer, data, bytes.length).set(bytes);
      const handle = native.guard((e) => e.zjs_open_memory(data, bytes.length, flags, channels, native.scratch));
      if (handle === 0) throw native.fail(new Int32Array(calls.memory.buffer, native.scratch, 1)[0]);
      native.handle = handle;
      return new Reader(native, format, bytes.length);
    } catch (err) {
      native.release();
      throw err;
    }
  }

  constructor(native, format, inputBytes) {
    this._native = native;
    this._format = format;
    // What the input's bytes can hold (12 samples per channel a byte at most,
    // free format aside): the most a result's first arrays are made for.
    this._maxSamples = 12 * inputBytes + 4096;
    this._info = native.info();
    finalizer.register(this, native, this);
  }

  _live() {
    if (this._native == null) throw new ZebMp3Error(ERR_ARGUMENT, "the reader is closed");
    return this._native;
  }

  /** Every field of the stream information, and the tags with their byte ranges. */
  get info() {
    this._live();
    return this._info;
  }

  /** Counts since open: frames decoded, damaged, skipped, and more. */
  get stats() {
    return this._live().stats();
  }

  /** The timeline position of the next sample read. */
  get position() {
    const native = this._live();
    return native.guard((e) => e.zjs_tell(native.handle));
  }

  /** Moves to timeline sample `sample` (per channel), exactly. */
  seek(sample) {
    const native = this._live();
    if (typeof sample !== "number" || !Number.isInteger(sample) || sample < 0) {
      throw new ZebMp3Error(ERR_ARGUMENT, `seek: a sample position is a whole number >= 0, not ${sample}`);
    }
    native.deferred = 0;
    const rc = native.guard((e) => e.zjs_seek(native.handle, sample));
    if (rc < 0) throw native.fail(rc);
  }

  /** Reads up to n samples per channel (fewer at the end); options.format overrides the reader's. */
  read(n, options) {
    const native = this._live();
    if (typeof n !== "number" || !(Number.isInteger(n) || n === Infinity) || n < 0) {
      throw new ZebMp3Error(ERR_ARGUMENT, `read: a sample count is a whole number >= 0, not ${n}`);
    }
    const format = options?.format ? formatOf(options) : this._format;
    // The stream's length sizes the result's arrays: when it is exact they
    // are made once; an estimate, a little longer, is a first chunk (within
    // what the input's bytes can hold: a tag may state any length).
    const { totalSamples, totalExact } = this._info;
    const left = totalSamples - native.guard((e) => e.zjs_tell(native.handle));
    const expected = totalExact ? left : left > 0 ? Math.ceil(1.01 * left) + 4096 : 0;
    const out = new Collector(this._info.channels, format, Math.min(n, expected, this._maxSamples), native);
    readInto(native, this._info, format, n, out);
    return out.result(this._info.sampleRate);
  }

  /** Frees the reader's memory; later calls throw. Closing twice is harmless. */
  close() {
    if (this._native == null) return;
    finalizer.unregister(this);
    this._native.release();
    this._native = null;
  }
}

/**
 * Decodes a whole stream (Uint8Array, ArrayBuffer, Blob or File): one array
 * per channel, Float32Array by default ({ format: "f64" }: Float64Array),
 * gapless unless { gapless: false }; damaged frames become silence and an
 * entry in errors.
 */
export async function decode(bytes, options = {}) {
  // The frames walked at open give the exact length: the arrays are made once.
  const reader = await Reader.open(bytes, { scan: true, ...options });
  try {
    return reader.read(Infinity);
  } finally {
    reader.close();
  }
}

// Bytes the stream decoder holds before opening and before each read, so that
// the reader never asks for bytes that have not arrived (a read that finds
// none fails the stream). The reader sees its input through a window of
// 128 KiB: no request of one read reaches further than that past what it has
// taken, unless it skips a long stretch without audio; opening looks at the
// first 60000 bytes of audio after the leading tag, plus the window's reach.
const OPEN_HOLD = 192 * 1024;
const RUN_HOLD = 128 * 1024;

// The stream source: copies up to n queued bytes to the module's memory at ptr.
function give(q, ptr, n) {
  if (q.buffered === 0) {
    if (q.ended) return 0;
    q.starved = true;
    return -1;
  }
  const dst = new Uint8Array(q.memory.buffer, ptr, n);
  let done = 0;
  while (done < n && q.chunks.length > 0) {
    const c = q.chunks[0];
    const take = Math.min(n - done, c.length - q.first);
    dst.set(c.subarray(q.first, q.first + take), done);
    done += take;
    q.first += take;
    if (q.first === c.length) {
      q.chunks.shift();
      q.first = 0;
    }
  }
  q.buffered -= done;
  return done;
}

/**
 * Decodes a stream that arrives in pieces of any size; the samples equal
 * decode()'s of the whole, however the bytes are split.
 */
export class StreamDecoder {
  static async create(options = {}) {
    const format = formatOf(options);
    const { flags, channels } = flagsOf(options);
    const calls = await init(options);
    return new StreamDecoder(calls, format, flags, channels, options);
  }

  constructor(calls, format, flags, channels, options) {
    this._calls = calls;
    this._format = format;
    this._flags = flags;
    this._channels = channels;
    this._openHold = options.openHold ?? OPEN_HOLD;
    this._runHold = options.runHold ?? RUN_HOLD;
    this._start();
  }

  _start() {
    // The bytes not yet given to the reader. The module's source table holds
    // only this queue, so that a decoder dropped without free() can be collected.
    const q = { chunks: [], first: 0, buffered: 0, ended: false, starved: false, memory: this._calls.memory };
    this._q = q;
    this._done = false;
    this._head = new Uint8Array(10);  // the stream's first bytes (a leading ID3v2 header)
    this._headLength = 0;
    this._info = null;
    const native = new Native(this._calls);
    this._native = native;
    this._source = registerSource((ptr, n) => give(q, ptr, n));
    const source = this._source;
    this._held = { release() { unregisterSource(source); native.release(); } };
    finalizer.register(this, this._held, this);
  }

  _openHoldBytes() {
    const h = this._head;
    if (this._headLength < 10) return this._openHold;
    if (h[0] === 0x49 && h[1] === 0x44 && h[2] === 0x33) {  // "ID3": wait for the whole tag
      const size = ((h[6] & 0x7f) << 21) | ((h[7] & 0x7f) << 14) | ((h[8] & 0x7f) << 7) | (h[9] & 0x7f);
      return 10 + size + ((h[5] & 0x10) ? 10 : 0) + this._openHold;
    }
    return this._openHold;
  }

  _stalled() {
    this._done = true;
    return new ZebMp3Error(ERR_IO, "the stream stalled: the reader needed bytes beyond what it holds "
      + "(a long stretch without audio); decode() the whole stream instead");
  }

  _pump() {
    const native = this._native;
    const q = this._q;
    if (this._done) return new Collector(this._info?.channels ?? 1, this._format).result(this._info?.sampleRate ?? 0);
    if (native.handle === 0) {
      if (!q.ended && q.buffered < this._openHoldBytes()) {
        return new Collector(1, this._format).result(0);
      }
      const handle = native.guard((e) => e.zjs_open_stream(this._source, this._flags, this._channels, native.scratch));
      if (handle === 0) {
        const code = new Int32Array(this._calls.memory.buffer, native.scratch, 1)[0];
        if (q.starved) throw this._stalled();
        this._done = true;
        throw native.fail(code);
      }
      native.handle = handle;
      this._info = native.info();
    }
    // One collector for the whole call; while more bytes may come, one frame
    // at a time while the margin holds.
    const out = new Collector(this._info.channels, this._format, 0, native);
    if (q.ended) {
      if (readInto(native, this._info, this._format, Infinity, out)) this._done = true;
    } else {
      const frame = frameSamples(this._info);
      while (q.buffered >= this._runHold && !this._done && !q.starved) {
        if (readInto(native, this._info, this._format, frame, out)) this._done = true;
      }
    }
    const result = out.result(this._info.sampleRate);
    if (q.starved) throw this._stalled();
    return result;
  }

  /** Stream information once the decoder has opened the stream, else null. */
  get info() {
    return this._info;
  }

  /** Adds bytes; returns the samples they completed. */
  decode(chunk) {
    if (this._native == null) throw new ZebMp3Error(ERR_ARGUMENT, "the decoder is freed");
    const bytes = bytesOf(chunk);
    if (bytes == null) throw new ZebMp3Error(ERR_ARGUMENT, "decode: give a Uint8Array or an ArrayBuffer");
    if (this._q.ended) throw new ZebMp3Error(ERR_ARGUMENT, "decode after flush: call reset() or create a new decoder");
    if (bytes.length > 0) {
      const copy = bytes.slice();  // the caller may reuse its buffer
      if (this._headLength < 10) {
        const take = Math.min(10 - this._headLength, copy.length);
        this._head.set(copy.subarray(0, take), this._headLength);
        this._headLength += take;
      }
      this._q.chunks.push(copy);
      this._q.buffered += copy.length;
    }
    return this._pump();
  }

  /** Ends the stream: returns the remaining samples. */
  flush() {
    if (this._native == null) throw new ZebMp3Error(ERR_ARGUMENT, "the decoder is freed");
    this._q.ended = true;
    return this._pump();
  }

  /** Forgets the stream so far: the next bytes start a new one. */
  reset() {
    this.free();
    this._start();
  }

  /** Frees the decoder's memory; later calls throw. */
  free() {
    if (this._native == null) return;
    finalizer.unregister(this);
    this._held.release();
    this._native = null;
  }
}

/** An AudioBuffer of a result, for Web Audio playback (browsers). */
export function toAudioBuffer(result, context) {
  const channels = result.channelData.length;
  const buffer = context.createBuffer(channels, Math.max(1, result.samplesDecoded), result.sampleRate);
  for (let ch = 0; ch < channels; ch++) {
    const data = result.channelData[ch];
    buffer.copyToChannel(data instanceof Float32Array ? data : Float32Array.from(data), ch);
  }
  return buffer;
}
