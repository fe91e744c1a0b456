// SPDX-License-Identifier: MIT
// zeb-mp3: MPEG audio (Layers I, II and III) decoded by the ZEB_MP3 reader in WebAssembly.

/** Where the WebAssembly module comes from: its bytes, a compiled module, or its URL. */
export type WasmSource = ArrayBuffer | ArrayBufferView | WebAssembly.Module | URL | string;

export interface InitOptions {
  /** Default: this package's dist/zeb_mp3_simd.wasm where the engine has SIMD, else dist/zeb_mp3.wasm. */
  wasm?: WasmSource;
  /** false: the scalar module even where the engine has SIMD (the same bits, slower). */
  simd?: boolean;
}

export interface DecodeOptions extends InitOptions {
  /** "f32" (default): Float32Array channels; "f64": Float64Array, the decoder's own doubles. */
  format?: "f32" | "f64";
  /** true (default): encoder delay and padding trimmed by the LAME tag; false: every decoded sample. */
  gapless?: boolean;
  /** 0 (default): the stream's channels; 1: mixed down as (left + right) / 2; 2: mono copied to both. */
  channels?: 0 | 1 | 2;
  /** Walk all frames at open, for an exact length and a full seek index (Reader, decode). */
  scan?: boolean;
  /** Leave out frames at another sampling rate instead of ending there. */
  skipRateChange?: boolean;
  /** Decode every frame alone (frames that need the bit reservoir become damaged frames). */
  singleFrame?: boolean;
  /** CRC words: "ignore" (default), "report" (counted in stats.crcMismatches), "reject" (a mismatch is a damaged frame). */
  crc?: "ignore" | "report" | "reject";
}

export interface StreamDecoderOptions extends DecodeOptions {
  /** Bytes held before the stream is opened (default 192 KiB, after a leading ID3v2 tag). */
  openHold?: number;
  /** Bytes held back while the stream runs (default 128 KiB). */
  runHold?: number;
}

/** A damaged frame: its number from the first audio frame, and what happened. Its samples are silence. */
export interface DecodeError {
  frame: number;
  message: string;
}

export interface DecodeResult<T extends Float32Array | Float64Array = Float32Array | Float64Array> {
  /** One array per channel. */
  channelData: T[];
  sampleRate: number;
  /** Samples per channel. */
  samplesDecoded: number;
  errors: DecodeError[];
}

/** A tag's byte range in the input, header and footer included. */
export interface TagInfo {
  /** 1 ID3v2, 2 ID3v1, 3 ID3v1 enhanced (TAG+), 4 APE, 5 Lyrics3 */
  kind: number;
  kindName: "ID3v2" | "ID3v1" | "ID3v1 enhanced" | "APE" | "Lyrics3" | "unknown";
  /** ID3v2: major version; ID3v1 and TAG+: 1; APE: 1000 or 2000; Lyrics3: 2 */
  version: number;
  offset: number;
  size: number;
}

/** Every field of the C reader's stream information (mp3_reader_info), in camelCase. */
export interface StreamInfo {
  sampleRate: number;
  /** Channels of the output: 1 or 2. */
  channels: number;
  /** Per channel, in the timeline read; -1 when unknown. */
  totalSamples: number;
  /** 1: totalSamples is exact; 0: an estimate. */
  totalExact: number;
  /** 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5 */
  version: number;
  layer: 1 | 2 | 3;
  /** 0 stereo, 1 joint stereo, 2 dual channel, 3 mono */
  channelMode: number;
  /** kbit/s: the first frame's, or the average of a VBR stream */
  bitrate: number;
  vbr: number;
  /** Samples, from the LAME tag; -1 when unknown. */
  encoderDelay: number;
  encoderPadding: number;
  /** 1 when the timeline is trimmed by delay and padding. */
  gapless: number;
  /** 0 none, 1 50/15 us, 2 reserved, 3 CCITT J.17 */
  emphasis: number;
  crcPresent: number;
  freeFormat: number;
  seekable: number;
  tagCount: number;
  /** Byte offset of the first audio frame. */
  audioOffset: number;
  /** Bytes of the input, -1 when unknown. */
  streamSize: number;
  /** Audio frames, -1 when unknown. */
  frames: number;
  /** The information frame: 0 none, 1 Xing, 2 Info, 3 VBRI */
  infoFrame: number;
  /** 1: bitrate is exact (the average over a counted length); 0: the first frame's, an estimate. */
  bitrateExact: number;
  tags: TagInfo[];
  /** Fields a later version of the library adds appear here too. */
  [field: string]: number | TagInfo[];
}

/** Counts since open (mp3_reader_stats). */
export interface ReaderStats {
  framesDecoded: number;
  framesDamaged: number;
  framesSkipped: number;
  samplesClipped: number;
  lastDamageOffset: number;
  lastDamageReason: number;
  rateChangeOffset: number;
  /** Frames whose CRC word did not match (crc "report" or "reject"). */
  crcMismatches: number;
  [field: string]: number;
}

/** A failure: the reader's error code (negative) and message. */
export class ZebMp3Error extends Error {
  readonly name: "ZebMp3Error";
  /** -1 argument, -2 memory, -4 I/O (a stalled stream), -5 no audio, -6 free format, -8 rate change, -9 decoder, -10 failed */
  readonly code: number;
}

/** Loads the WebAssembly module (once; every other call does it when needed). */
export function init(options?: InitOptions): Promise<{ readonly version: string; readonly tier: "wasm128" | "generic" }>;

/** True where this engine runs the SIMD module. */
export function simdSupported(): boolean;

/** Decodes a whole stream. Rejects with a ZebMp3Error when there is no audio. */
export function decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView | Blob,
  options?: DecodeOptions & { format?: "f32" }): Promise<DecodeResult<Float32Array>>;
export function decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView | Blob,
  options: DecodeOptions & { format: "f64" }): Promise<DecodeResult<Float64Array>>;

/** Decodes a stream that arrives in pieces; the output does not depend on how it is split. */
export class StreamDecoder {
  static create(options?: StreamDecoderOptions): Promise<StreamDecoder>;
  /** The stream information once the stream is open, else null. */
  readonly info: StreamInfo | null;
  /** Adds bytes (copied); returns the samples they completed (often none at first: the decoder holds some bytes back). */
  decode(chunk: Uint8Array | ArrayBuffer | ArrayBufferView): DecodeResult;
  /** Ends the stream: the remaining samples. */
  flush(): DecodeResult;
  /** Starts a new stream. */
  reset(): void;
  /** Frees the decoder's memory; later calls throw. */
  free(): void;
}

/** Reads a stream held in memory, with sample-exact seeking. */
export class Reader {
  static open(source: Uint8Array | ArrayBuffer | ArrayBufferView | Blob, options?: DecodeOptions): Promise<Reader>;
  readonly info: StreamInfo;
  readonly stats: ReaderStats;
  /** Timeline position of the next sample read. */
  readonly position: number;
  /** Moves to a sample position (per channel); the samples read next equal a whole decoding's from there. */
  seek(sample: number): void;
  /** Reads up to n samples per channel (Infinity: to the end); fewer only at the end. */
  read(n: number, options?: { format?: "f32" | "f64" }): DecodeResult;
  /** Frees the reader's memory; later calls throw. */
  close(): void;
}

/** An AudioBuffer with a result's samples, for Web Audio playback. */
export function toAudioBuffer(result: DecodeResult, context: BaseAudioContext): AudioBuffer;
