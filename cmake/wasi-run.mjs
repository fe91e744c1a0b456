// SPDX-License-Identifier: MIT
// Runs a wasm32-wasi program under node's WASI, as a cross build's emulator:
// node wasi-run.mjs PROGRAM.wasm ARGS... The whole file system is visible
// at its own paths (the tests use absolute paths only: a WASI program starts
// in "/", whatever node's working directory) and the environment passes through.
import { WASI } from "node:wasi";
import { readFile } from "node:fs/promises";
import process from "node:process";

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({
  version: "preview1",
  args: [program, ...args],
  env: process.env,
  preopens: { "/": "/" },
  returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(program));
// Calls the toolchain leaves undefined (throwing an exception) end the program.
const env = {};
for (const imp of WebAssembly.Module.imports(module)) {
  if (imp.module === "env") env[imp.name] = () => { throw new Error(`${imp.name}: aborted`); };
}
const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport, env });
process.exitCode = wasi.start(instance);
