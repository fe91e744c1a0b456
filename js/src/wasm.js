// SPDX-License-Identifier: MIT
// Loads the WebAssembly module and gives its calls to the rest of the package:
// dist/zeb_mp3_simd.wasm (128-bit SIMD kernels) where the engine has SIMD,
// else dist/zeb_mp3.wasm (the same bits, scalar), or what the caller passes. The module is
// a WASI reactor that needs no WASI call to decode, so each WASI import it
// names is a stub (writes to the standard error go to the console, the rest
// say "not supported"). The same in Node, in a page and in a Web Worker.

const ENOSYS = 52;
const sources = new Map();  // stream source id -> function(ptr, n) -> count
let nextSourceId = 1;
let loading = null;  // Promise of the current instance's calls
let wasmInput = null;  // what init() was given, for a fresh instance after a trap
let wasmSimd;  // init()'s simd option

/** A decoder error: the reader's code (negative) and its message. */
export class ZebMp3Error extends Error {
  constructor(code, message) {
    super(message);
    this.name = "ZebMp3Error";
    this.code = code;
  }
}

const isNode = typeof process === "object" && process.versions != null && process.versions.node != null;

// A module of one function that uses a 128-bit SIMD instruction: valid where
// the engine has SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
  65, 0, 253, 15, 253, 98, 11]);

/** True when this engine runs the SIMD module. */
export function simdSupported() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

async function loadBytes(input, simd) {
  if (input instanceof WebAssembly.Module) return input;
  if (input instanceof ArrayBuffer || ArrayBuffer.isView(input)) return input;
  const file = simd ?? simdSupported() ? "../dist/zeb_mp3_simd.wasm" : "../dist/zeb_mp3.wasm";
  const url = input == null ? new URL(file, import.meta.url)
    : input instanceof URL ? input : new URL(String(input), import.meta.url);
  if (isNode && url.protocol === "file:") {
    const fs = await import("node:fs/promises");
    return fs.readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`zeb-mp3: cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

function makeImports(module, state) {
  const decoder = new TextDecoder();
  let line = "";
  const wasi = {
    fd_write(fd, iovs, count, written) {
      const view = new DataView(state.memory.buffer);
      let total = 0;
      for (let i = 0; i < count; i++) {
        const ptr = view.getUint32(iovs + 8 * i, true);
        const len = view.getUint32(iovs + 8 * i + 4, true);
        line += decoder.decode(new Uint8Array(state.memory.buffer, ptr, len));
        total += len;
      }
      const lines = line.split("\n");
      line = lines.pop();
      for (const l of lines) console.error(`zeb-mp3: ${l}`);
      view.setUint32(written, total, true);
      return 0;
    },
  };
  const imports = {
    zeb_mp3_js: {
      source_read(id, ptr, n) {
        const read = sources.get(id);
        return read ? read(ptr, n) : -1;
      },
    },
  };
  for (const imp of WebAssembly.Module.imports(module)) {
    if (imp.kind !== "function") continue;
    const space = (imports[imp.module] ??= {});
    if (space[imp.name]) continue;
    if (imp.module === "wasi_snapshot_preview1" && imp.name !== "proc_exit") {
      space[imp.name] = wasi[imp.name] ?? (() => ENOSYS);
    } else {
      // Called only on a fault the module cannot handle (an exception, which
      // this build cannot throw, or an exit): the call ends as a trap.
      space[imp.name] = () => {
        throw new WebAssembly.RuntimeError(`zeb-mp3: ${imp.name} aborted`);
      };
    }
  }
  return imports;
}

/** The C string at ptr in memory. */
export function cString(memory, ptr) {
  const bytes = new Uint8Array(memory.buffer, ptr);
  const end = bytes.indexOf(0);
  return new TextDecoder().decode(bytes.subarray(0, end < 0 ? 0 : end));
}

async function instantiate(input, simd) {
  const source = await loadBytes(input, simd);
  const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
  const state = {};
  const instance = await WebAssembly.instantiate(module, makeImports(module, state));
  const e = instance.exports;
  state.memory = e.memory;
  e._initialize();
  // The structures' field names, in the order the module copies them out.
  const fields = {};
  for (const part of cString(e.memory, e.zjs_fields()).split(";")) {
    const [name, list] = part.split(":");
    fields[name] = list.split(",").filter((f) => f.length > 0);
  }
  return {
    exports: e, memory: e.memory, fields, version: cString(e.memory, e.zjs_version_string()),
    tier: cString(e.memory, e.zjs_tier()), dead: false,
  };
}

/**
 * Loads the module once; later calls return the same promise. `options.wasm`
 * may be the module's bytes (ArrayBuffer or typed array), a compiled
 * WebAssembly.Module, or a URL of the file; the default is this package's
 * dist/zeb_mp3_simd.wasm where the engine has SIMD (`options.simd: false`
 * refuses it), else dist/zeb_mp3.wasm, found relative to this file.
 */
export function init(options = {}) {
  if (loading == null) {
    if (options.wasm != null) wasmInput = options.wasm;
    if (options.simd != null) wasmSimd = options.simd;
    loading = instantiate(wasmInput, wasmSimd);
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

/** After a trap, memory may hold half-done state: later objects get a fresh instance. */
export function discardInstance(calls) {
  calls.dead = true;
  if (loading != null) {
    const current = loading;
    current.then((c) => {
      if (c === calls && loading === current) loading = null;
    }, () => {});
  }
}

export function registerSource(read) {
  const id = nextSourceId++;
  sources.set(id, read);
  return id;
}

export function unregisterSource(id) {
  sources.delete(id);
}
