// SPDX-License-Identifier: MIT
// Compiled (not run) by types.test.mjs: the declarations describe the API as
// the README uses it.
import { decode, init, simdSupported, Reader, StreamDecoder, toAudioBuffer, ZebMp3Error, type DecodeResult, type StreamInfo } from "zeb-mp3";

async function use(bytes: Uint8Array, context: BaseAudioContext): Promise<number> {
  const { tier } = await init({ simd: false });
  if (tier !== "generic" && !simdSupported()) return -1;
  const a = await decode(bytes);
  const first: Float32Array = a.channelData[0];
  const b = await decode(bytes.buffer as ArrayBuffer, { format: "f64", gapless: false, channels: 1, crc: "report" });
  const wide: Float64Array = b.channelData[0];
  const r = await Reader.open(new Blob([bytes.slice()]), { scan: true });
  const info: StreamInfo = r.info;
  const rate: number = info.sampleRate + info.tags.length + (info.tags[0]?.offset ?? 0);
  r.seek(1000);
  const part: DecodeResult = r.read(Infinity, { format: "f32" });
  r.close();
  const d = await StreamDecoder.create({ runHold: 65536 });
  const got = d.decode(bytes).samplesDecoded + d.flush().samplesDecoded;
  d.free();
  const buffer: AudioBuffer = toAudioBuffer(a, context);
  try {
    await decode(new Uint8Array(0));
  } catch (e) {
    if (e instanceof ZebMp3Error) return e.code;
  }
  return first.length + wide.length + rate + part.samplesDecoded + got + buffer.length + b.errors.length;
}
void use;
