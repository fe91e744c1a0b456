// SPDX-License-Identifier: MIT
// A static file server for the demo page on 127.0.0.1: node demo/serve.mjs
// [--port N] [--root DIR]. It serves the source tree (DIR, default: the tree
// this file is in), so the page at /js/demo/ finds the package at /js/src/ and
// /js/dist/ and the bundled sample at /samples/. Any other static server does too.
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".json": "application/json",
  ".mp3": "audio/mpeg", ".mp2": "audio/mpeg", ".mp1": "audio/mpeg", ".png": "image/png", ".ts": "text/plain",
};

/** Starts the server; resolves to { server, url } once it listens. */
// mounts: URL prefix -> directory, served beside the root (the tests' vectors).
export function serve({ port = 0, root = resolve(dirname(fileURLToPath(import.meta.url)), "..", ".."), mounts = {} } = {}) {
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    let base = resolve(root);
    for (const [prefix, dir] of Object.entries(mounts)) {
      if (path.startsWith(prefix)) {
        base = resolve(dir);
        path = path.slice(prefix.length - 1);
      }
    }
    let file = normalize(join(base, path));
    if (file !== base && !file.startsWith(base + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory()) file = join(file, "index.html");
      const size = statSync(file).size;
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "content-length": size,
        "cache-control": "no-cache" });
      createReadStream(file).pipe(res);
    } catch {
      res.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
    }
  });
  return new Promise((ok) => {
    server.listen(port, "127.0.0.1", () => ok({ server, url: `http://127.0.0.1:${server.address().port}` }));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const arg = (name) => {
    const i = process.argv.indexOf(name);
    return i > 0 ? process.argv[i + 1] : undefined;
  };
  const { url } = await serve({ port: Number(arg("--port") ?? 8080), ...(arg("--root") ? { root: arg("--root") } : {}) });
  console.log(`demo: ${url}/js/demo/  (Ctrl-C stops)`);
}
