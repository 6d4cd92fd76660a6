// Figures of the web page in headless Chromium, each beside its native
// reference where there is one, measured in the same run:
//   - the page's files, raw and gzip;
//   - navigation to the first picture drawn on the canvas (localhost);
//   - one key (an operator, then its Backspace) in an equation of 300
//     tokens: from the key event to the program waiting again with the
//     canvas drawn, median and 95th percentile;
//   - Σ j² for j := 1..10⁶: the key that leaves the sum, against the native
//     bench_eval figure of the same sum;
//   - the deepest equation x in N parentheses that loads and calculates, in
//     the page and natively.
// Usage: node bench/web_bench.mjs [WEB_BUILD [NATIVE_BUILD]]  (defaults build-web, build)
// Needs tests/web's playwright-core (npm ci there) and Chromium on PATH.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { compileMovie, findChromium, launch, openPage, runNative, serve } from "../tests/web/page_driver.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const source = path.resolve(here, "..");
const webBuild = path.resolve(process.argv[2] || path.join(source, "build-web"));
const nativeBuild = path.resolve(process.argv[3] || path.join(source, "build"));
const helpFile = path.join(source, "examples", "qdrl.hlp");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => x.toFixed(2) + " ms";

// ---- Sizes ----
let raw = 0, gz = 0;
console.log("file                raw bytes   gzip -9 bytes");
for (const f of ["index.html", "quadrel.js", "quadrel.wasm", "quadrel.data"]) {
  const b = fs.readFileSync(path.join(webBuild, f));
  const g = zlib.gzipSync(b, { level: 9 }).length;
  raw += b.length;
  gz += g;
  console.log(`${f.padEnd(18)} ${String(b.length).padStart(10)} ${String(g).padStart(15)}`);
}
console.log(`${"all".padEnd(18)} ${String(raw).padStart(10)} ${String(gz).padStart(15)}  (${(gz / 1024).toFixed(1)} KiB gzip; target 250 KB)`);

const server = await serve(webBuild);
const browser = await launch(findChromium());

// Waits until the program has answered every key so far.
async function idle(page, count) {
  await page.waitForFunction((n) => quadrelPage.latencies.length >= n, count, { timeout: 120000 });
}

// ---- First picture ----
{
  const times = [];
  for (let i = 0; i < 10; i++) {
    const context = await browser.newContext();
    const page = await openPage(context, server.url, { input: "keyboard", pace: 0 });
    times.push(await page.evaluate(() => quadrelPage.firstPicture));
    await context.close();
  }
  console.log(`navigation to first picture: median ${ms(median(times))}, slowest ${ms(Math.max(...times))} (10 loads; target 200 ms)`);
}

// ---- Key latency on a 300-token equation ----
{
  const context = await browser.newContext();
  const page = await openPage(context, server.url, { input: "keyboard", pace: 0 });
  const names = Array.from({ length: 150 }, (_, i) => "x" + i).join("+"); // 299 tokens
  await page.keyboard.insertText(names);
  await page.waitForFunction(() => !quadrelPage.busy() && quadrelPage.readScreenText().includes("x149"), null,
                             { timeout: 120000 });
  // Each press timed alone; its release (which gives no key) is not counted.
  const l = [];
  const press = async (key) => {
    const n = await page.evaluate(() => quadrelPage.latencies.length);
    await page.keyboard.down(key);
    await idle(page, n + 1);
    l.push(await page.evaluate(() => quadrelPage.latencies[quadrelPage.latencies.length - 1]));
    await page.keyboard.up(key);
    await page.waitForFunction(() => !quadrelPage.busy());
  };
  for (let i = 0; i < 150; i++) {
    await press("Equal");
    await press("Backspace");
  }
  console.log(`key in a 300-token equation (${l.length} keys): median ${ms(median(l))}, p95 ${ms(pct(l, 0.95))}, max ${ms(Math.max(...l))} (target p95 5 ms)`);
  await context.close();
}

// ---- Σ j² for 10⁶ terms ----
// The sum is calculated as its = is typed. A fresh page runs its first sums
// before the browser has optimised the program's code, so each page first
// sums i² for 10⁷ terms, then the measured j² for 10⁶; a page's first sum,
// without that warm-up, is reported apart.
{
  const first = [], warm = [];
  // Both sums read 3.333·10^k: a sum is shown once the screen holds as many
  // of them as sums were typed.
  const dd = async (page) => {
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
  };
  const sum = async (page, v, k) => {
    await page.keyboard.type(`${v}$${v}^2`);
    await page.waitForFunction(() => !quadrelPage.busy());
    await page.keyboard.down("Equal");
    const start = await page.evaluate(() => quadrelPage.lastKey);
    await page.waitForFunction((k) => !quadrelPage.busy() && quadrelPage.readScreenText().split("3.333").length > k,
                               k, { timeout: 60000 });
    await page.keyboard.up("Equal");
    return page.evaluate((t0) => quadrelPage.lastPicture - t0, start);
  };
  for (let i = 0; i < 3; i++) {
    const context = await browser.newContext();
    const page = await openPage(context, server.url, { input: "keyboard", pace: 0 });
    await page.keyboard.type("j:1;1000000");
    await dd(page);
    first.push(await sum(page, "j", 1));
    await context.close();
  }
  for (let i = 0; i < 3; i++) {
    const context = await browser.newContext();
    const page = await openPage(context, server.url, { input: "keyboard", pace: 0 });
    await page.keyboard.type("j:1;1000000");
    await dd(page);
    await page.keyboard.type("i:1;10000000");
    await dd(page);
    await sum(page, "i", 1);
    await dd(page);
    await dd(page);
    warm.push(await sum(page, "j", 2));
    await context.close();
  }
  let native = null;
  const bench = path.join(nativeBuild, "bench", "bench_eval");
  if (fs.existsSync(bench)) {
    const json = path.join(os.tmpdir(), `quadrel-bench-eval-${process.pid}.json`);
    execFileSync(bench, ["--benchmark_filter=BM_QuadrelSumOfSquares$", "--benchmark_repetitions=5",
                         `--benchmark_out=${json}`, "--benchmark_out_format=json"], { stdio: "ignore" });
    const out = JSON.parse(fs.readFileSync(json, "utf8"));
    fs.rmSync(json);
    const runs = out.benchmarks.filter((b) => b.run_type === "iteration").map((b) => b.real_time);
    native = median(runs);
  }
  const ratio = (x) => (native ? ` = ${(x / native).toFixed(1)}× native` : "");
  console.log(`Σ j² for 10⁶ terms, from its = key to the last picture of its calculation: ` +
              `page ${ms(median(warm))}${ratio(median(warm))} (median of ${warm.length} sums after a page's first), ` +
              `a page's first ${ms(median(first))}${ratio(median(first))}` +
              (native ? `; native bench_eval ${ms(native)} (target 4×)` : ""));
}

// ---- The deepest equation ----
{
  // y defined as x inside n parentheses; y= below shows whether it worked.
  // (Each body ends with the code 17 the program writes there.)
  const sheet = (n) => `.EQN 0 0 1 6 \nx:7\x11\n.EQN 2 0 1 ${Math.min(2 * n + 5, 32000)} \n` +
                       `y:${"(".repeat(n)}x${")".repeat(n)}\x11\n.EQN 2 0 1 5 \ny=\x11\n`;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quadrel-deep-"));
  const loadMovie = compileMovie(path.join(nativeBuild, "qmovie"), "{F5}DEEP{Enter}");
  let pageDeepest = 0, nativeDeepest = 0, pageFailed = null, nativeFailed = null;
  for (const n of [500, 1000, 2000, 4000, 8000, 16000, 32000, 100000]) {
    const file = path.join(dir, "deep.qdl");
    fs.writeFileSync(file, sheet(n));
    if (!nativeFailed) {
      const r = runNative(path.join(nativeBuild, "quadrel"), { movie: loadMovie, helpFile,
                                                                files: { "DEEP.QDL": sheet(n) } });
      if (r.status === 0 && r.screenText.includes("y = 7")) nativeDeepest = n;
      else nativeFailed = n;
      fs.rmSync(r.dir, { recursive: true, force: true });
    }
    if (!pageFailed) {
      const context = await browser.newContext();
      const page = await openPage(context, server.url, { input: "keyboard", pace: 0 });
      await page.setInputFiles("#pick", file);
      const ok = await page.waitForFunction(() => quadrelPage.ended || quadrelPage.readScreenText().includes("y = 7"),
                                            null, { timeout: 60000 })
        .then(() => page.evaluate(() => !quadrelPage.ended)).catch(() => false);
      if (ok && page.errors.length === 0) pageDeepest = n;
      else pageFailed = `${n} (${page.errors[0] || "no result"})`;
      await context.close();
    }
    if (pageFailed && nativeFailed) break;
  }
  fs.rmSync(dir, { recursive: true, force: true });
  console.log(`deepest x in N parentheses loaded and calculated: page ${pageDeepest}` +
              (pageFailed ? `, fails at ${pageFailed}` : "") + `; native ${nativeDeepest}` +
              (nativeFailed ? `, fails at ${nativeFailed}` : ""));
}

await browser.close();
server.close();
