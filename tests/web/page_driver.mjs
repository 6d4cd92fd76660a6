// What the web test and the web benchmark share: a static server for the
// web build's folder, headless Chromium (Debian's, found on PATH) driven by
// playwright-core, a page run of a movie, a native run of the same movie
// bytes, and the screenshot PNG read back as colours.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

// The browser on PATH, or null.
export function findChromium() {
  for (const name of ["chromium", "chromium-headless-shell", "chromium-browser"]) {
    for (const dir of (process.env.PATH || "").split(":")) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".data": "application/octet-stream" };

// Serves dir on 127.0.0.1 (a port of its own); resolves to { url, close }.
export function serve(dir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(dir, name === "/" ? "index.html" : name);
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream",
                         "Cache-Control": "no-store" });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

export async function launch(executablePath) {
  const { chromium } = await import("playwright-core");
  return chromium.launch({ executablePath, args: ["--no-sandbox", "--disable-gpu"] });
}

// Opens the page with the query and waits for the first picture.
export async function openPage(context, url, query) {
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(url + "?" + new URLSearchParams(query).toString());
  try {
    await page.waitForFunction(() => quadrelPage.firstPicture !== null, null, { timeout: 60000 });
  } catch (e) {
    // Where the start stopped: the folder read, the runtime, the program's lines.
    const state = await page.evaluate(() => ({
      folderRead: quadrelPage.folderRead,
      dependencies: typeof runDependencies === "undefined" ? null : runDependencies,
      calledRun: typeof Module === "undefined" ? null : !!Module.calledRun,
      ended: quadrelPage.ended,
      console: document.getElementById("console").textContent,
    })).catch((why) => String(why));
    throw new Error(`${e.message}\nno first picture for ${JSON.stringify(query)}: ${JSON.stringify(state)}` +
                    `\npage errors: ${page.errors.join("; ")}`);
  }
  return page;
}

export async function consoleText(page) {
  return page.evaluate(() => document.getElementById("console").textContent);
}

export async function waitForConsole(page, line, timeout = 60000) {
  await page.waitForFunction((l) => document.getElementById("console").textContent.split("\n").includes(l),
                             line, { timeout });
}

// The canvas as colours, one "r,g,b" a pixel.
export async function canvasPixels(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const out = new Array(c.width * c.height);
    for (let i = 0; i < out.length; i++) out[i] = d[4 * i] + "," + d[4 * i + 1] + "," + d[4 * i + 2];
    return { width: c.width, height: c.height, pixels: out };
  });
}

// An 8-bit palette PNG as the screenshot writes it, as colours.
export function readPalettePng(file) {
  const buf = fs.readFileSync(file);
  let pos = 8, width = 0, height = 0, palette = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), type = buf.toString("latin1", pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 3 || data[12] !== 0) throw new Error(file + ": not an 8-bit palette PNG");
    } else if (type === "PLTE") palette = data;
    else if (type === "IDAT") idat.push(data);
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = new Array(width * height);
  let prev = Buffer.alloc(width), rowAt = 0;
  for (let y = 0; y < height; y++) {
    const filter = raw[rowAt];
    const row = Buffer.from(raw.subarray(rowAt + 1, rowAt + 1 + width));
    for (let x = 0; x < width; x++) {
      const a = x > 0 ? row[x - 1] : 0, b = prev[x], c = x > 0 ? prev[x - 1] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (row[x] + p) & 255;
      const i = row[x] * 3;
      pixels[y * width + x] = palette[i] + "," + palette[i + 1] + "," + palette[i + 2];
    }
    prev = row;
    rowAt += 1 + width;
  }
  return { width, height, pixels };
}

export function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height || 1;
  let n = 0;
  for (let i = 0; i < a.pixels.length; i++) if (a.pixels[i] !== b.pixels[i]) n++;
  return n;
}

// Runs the native program headless at pace 0 in a fresh folder on the movie
// bytes (and files): its console, screen text, screenshot and folder.
export function runNative(quadrel, { movie, args = [], files = {}, keyboard = null, helpFile }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quadrel-native-"));
  if (movie) fs.writeFileSync(path.join(dir, "movie"), movie);
  if (helpFile) fs.copyFileSync(helpFile, path.join(dir, "qdrl.hlp"));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  const env = { ...process.env, QUADREL_DISPLAY: "none", QUADREL_PACE: "0",
                QUADREL_SCREENSHOT: "screen.png", QUADREL_SCREEN_TEXT: "screen.txt" };
  delete env.QUADREL_INPUT;
  if (keyboard) {
    fs.writeFileSync(path.join(dir, "keyboard"), keyboard);
    env.QUADREL_KEYBOARD = "keyboard";
  }
  const r = spawnSync(quadrel, args, { cwd: dir, env, input: "", timeout: 60000 });
  const read = (n) => (fs.existsSync(path.join(dir, n)) ? fs.readFileSync(path.join(dir, n)) : null);
  return {
    dir, status: r.status, console: (r.stdout || "").toString() + (r.stderr || "").toString(),
    screenText: (read("screen.txt") || "").toString(), screenshot: path.join(dir, "screen.png"), read,
  };
}

export function compileMovie(qmovie, script) {
  return execFileSync(qmovie, ["-"], { input: script });
}
