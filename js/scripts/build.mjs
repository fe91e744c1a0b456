// SPDX-License-Identifier: MIT
// Builds the package's WebAssembly module with the tree's wasm preset and
// copies it to dist/zeb_mp3.wasm, and the tree's licence beside package.json
// (--if-missing: only when dist has no module, as npm pack runs it). Needs
// cmake, ninja, clang and the WASI libraries.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const pkg = join(here, "..");
const tree = join(pkg, "..");
const target = join(pkg, "dist", "zeb_mp3.wasm");
// The scalar module and the 128-bit SIMD one (same bits; the loader takes the
// SIMD one where the engine has SIMD).
const builds = [["wasm", "zeb_mp3.wasm"], ["wasm-simd", "zeb_mp3_simd.wasm"]];

copyFileSync(join(tree, "LICENSE"), join(pkg, "LICENSE"));
if (process.argv.includes("--if-missing") && builds.every(([, f]) => existsSync(join(pkg, "dist", f)))) process.exit(0);
const run = (args) => execFileSync("cmake", args, { cwd: tree, stdio: "inherit" });
mkdirSync(dirname(target), { recursive: true });
for (const [preset, file] of builds) {
  if (!existsSync(join(tree, "build", preset, "CMakeCache.txt"))) run(["--preset", preset]);
  run(["--build", "--preset", preset, "--target", "zeb_mp3_js"]);
  copyFileSync(join(tree, "build", preset, "js", "zeb_mp3.wasm"), join(pkg, "dist", file));
  console.log(`dist/${file}: ${statSync(join(pkg, "dist", file)).size} bytes`);
}
