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

copyFileSync(join(tree, "LICENSE"), join(pkg, "LICENSE"));
if (process.argv.includes("--if-missing") && existsSync(target)) process.exit(0);
const run = (args) => execFileSync("cmake", args, { cwd: tree, stdio: "inherit" });
if (!existsSync(join(tree, "build", "wasm", "CMakeCache.txt"))) run(["--preset", "wasm"]);
run(["--build", "--preset", "wasm", "--target", "zeb_mp3_js"]);
mkdirSync(dirname(target), { recursive: true });
copyFileSync(join(tree, "build", "wasm", "js", "zeb_mp3.wasm"), target);
console.log(`dist/zeb_mp3.wasm: ${statSync(target).size} bytes`);
