// The web page in headless Chromium against the native program:
//   - a table of movies played in the page and natively on the same movie
//     bytes: the canvas pixel for pixel against the native screenshot, the
//     screen text and the console lines against the native ones;
//   - a session typed into the page through real key events (function keys,
//     Alt letters, Alt + keypad digits, Ctrl-A interrupting a long sum), its
//     saved worksheet against the same keys played natively;
//   - that worksheet after a reload of the page, loaded back;
//   - a worksheet uploaded through the page's file button and downloaded
//     through its download button, byte for byte.
// Usage: node web_test.mjs WEB_BUILD NATIVE_BUILD SOURCE_DIR
// Exit status 77 (skipped) when no Chromium is on PATH.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  canvasPixels, compileMovie, consoleText, differingPixels, findChromium, launch, openPage,
  readPalettePng, runNative, serve, waitForConsole,
} from "./page_driver.mjs";

const [webBuild, nativeBuild, sourceDir] = process.argv.slice(2).map((p) => path.resolve(p));
const quadrel = path.join(nativeBuild, "quadrel"), qmovie = path.join(nativeBuild, "qmovie");
const helpFile = path.join(sourceDir, "examples", "qdrl.hlp");
const chromiumPath = findChromium();
if (!chromiumPath) {
  console.log("skipped: no chromium on PATH (tools/setup.sh test installs Debian's chromium)");
  process.exit(77);
}

let passed = 0, failed = 0;
function check(name, ok, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail && !ok ? " — " + detail : ""}`);
}

const movies = [
  { movie: "demo", display: "E" },
  { movie: "demo", display: "C" },
  { movie: "demo", display: "H" },
  { movie: "help", display: "E" },
  { movie: "greek", display: "E" },
  { movie: "sum", display: "E" },
  { movie: "plot", display: "E" },
  { movie: "save", display: "E", saved: "SAVED.QDL" },
  { movie: "deep", display: "C" },
  { movie: "errors", display: "E" },
  { movie: "errors_fp", display: "E" },
];

const server = await serve(webBuild);
const browser = await launch(chromiumPath);
const started = Date.now();

async function readPageFile(page, name) {
  const bytes = await page.evaluate((n) => {
    const p = "/sheets/" + n;
    return FS.analyzePath(p).exists ? Array.from(FS.readFile(p)) : null;
  }, name);
  return bytes && Buffer.from(bytes);
}

// Waits until the screen shows text and no calculation runs (the status
// line's WAIT).
async function settled(page, text) {
  await page.waitForFunction((t) => {
    const s = quadrelPage.readScreenText();
    return s.includes(t) && !s.split("\n")[0].endsWith("WAIT");
  }, text, { timeout: 60000 });
}

try {
  // ---- The movie table ----
  for (const row of movies) {
    const name = `${row.movie} on ${row.display}`;
    const movieBytes = fs.readFileSync(path.join(webBuild, "data", "movies", row.movie));
    const native = runNative(quadrel, { movie: movieBytes, args: ["/" + row.display], helpFile });
    const context = await browser.newContext();
    const page = await openPage(context, server.url, { movie: row.movie, pace: 0, input: "movie",
                                                       display: row.display });
    await waitForConsole(page, "end of movie");
    await page.waitForFunction(() => quadrelPage.screenText !== null);
    const canvas = await canvasPixels(page);
    const differ = differingPixels(canvas, readPalettePng(native.screenshot));
    const text = await page.evaluate(() => quadrelPage.screenText);
    const lines = await consoleText(page);
    check(`${name}: canvas`, differ === 0, `${differ} of ${canvas.width * canvas.height} pixels differ`);
    check(`${name}: screen text`, text === native.screenText, `page:\n${text}\nnative:\n${native.screenText}`);
    check(`${name}: console`, lines === native.console, JSON.stringify({ page: lines, native: native.console }));
    if (row.saved) {
      const mine = await readPageFile(page, row.saved), theirs = native.read(row.saved);
      check(`${name}: ${row.saved} as saved natively`, !!mine && !!theirs && mine.equals(theirs));
    }
    check(`${name}: no page errors`, page.errors.length === 0, page.errors.join("; "));
    await context.close();
    fs.rmSync(native.dir, { recursive: true, force: true });
  }

  // ---- What the page cannot do says so ----
  {
    const context = await browser.newContext();
    const page = await openPage(context, server.url, { movie: "dos", pace: 0, input: "movie" });
    await waitForConsole(page, "end of movie");
    await page.waitForFunction(() => quadrelPage.screenText !== null);
    check("dos: the message line says it cannot run",
          (await page.evaluate(() => quadrelPage.screenText)).includes("DOS commands cannot run in the browser"));
    await context.close();
  }

  // ---- A typed session ----
  // The keys, as a key script for the native run; the Ctrl-A comes from the
  // scripted keyboard once the key after the long sum has been delivered.
  const before = "x:3{Down*2}{Alt-A}:2{Down*2}{key 225}:x+{Alt-A}{Down*2}{key 227}={Down*2}" +
                 "{F10}{key 225}={Down*2}" +
                 "{F7}{F8}{F8}n:1;10000000000{Down*2}n$n^2={Down}{F9}";
  const after = "y{Enter}{Down*2}{F6}SESSION{Enter}";
  const prefixKeys = compileMovie(qmovie, before).toString().split("\n").filter(Boolean).length;
  const native = runNative(quadrel, { movie: compileMovie(qmovie, before + after), args: ["/E"], helpFile,
                                      keyboard: `[${prefixKeys} 1 c] ` });
  const context = await browser.newContext({ acceptDownloads: true });
  let page = await openPage(context, server.url, { input: "keyboard", pace: 0, display: "E" });
  const kb = page.keyboard;
  const screenHas = (s) => page.waitForFunction((t) => quadrelPage.readScreenText().includes(t), s,
                                                { timeout: 60000 });
  await kb.type("x:3");
  await kb.press("ArrowDown");
  await kb.press("ArrowDown");
  await kb.press("Alt+KeyA"); // α
  await kb.type(":2");
  await kb.press("ArrowDown");
  await kb.press("ArrowDown");
  const altKeypad = async (digits) => {
    await kb.down("Alt");
    for (const d of digits) await kb.press("Numpad" + d);
    await kb.up("Alt");
  };
  await altKeypad("225"); // ß
  await kb.type(":x+");
  await kb.press("Alt+KeyA");
  await kb.press("ArrowDown");
  await kb.press("ArrowDown");
  // π through an input method: composed, then committed.
  const cdp = await context.newCDPSession(page);
  await cdp.send("Input.imeSetComposition", { text: "π", selectionStart: 1, selectionEnd: 1 });
  await cdp.send("Input.insertText", { text: "π" });
  await kb.type("=");
  await kb.press("ArrowDown");
  await kb.press("ArrowDown");
  await kb.press("F10");
  await altKeypad("225");
  await kb.type("=");
  await kb.press("ArrowDown");
  await kb.press("ArrowDown");
  await kb.press("F7");
  await kb.press("F8");
  await kb.press("F8");
  await kb.type("n:1;10000000000");
  await kb.press("ArrowDown");
  await kb.press("ArrowDown");
  await kb.type("n$n^2=");
  await kb.press("ArrowDown");
  await kb.press("F9"); // the second window calculates on F9: a sum far too long to finish
  await kb.press("Control+KeyA"); // taken by the sum's first look at the keyboard
  await screenHas("interrupt calculation");
  await kb.type("y");
  await kb.press("Enter");
  await kb.press("ArrowDown");
  await kb.press("ArrowDown");
  await kb.press("F6");
  await kb.type("SESSION");
  await kb.press("Enter");
  await page.waitForFunction(() => FS.analyzePath("/sheets/SESSION.QDL").exists, null, { timeout: 60000 })
    .catch(async (e) => { throw new Error(e.message + "\nscreen:\n" + (await page.evaluate(() => quadrelPage.readScreenText()))); });
  const typedText = await page.evaluate(() => quadrelPage.readScreenText());
  const typed = await readPageFile(page, "SESSION.QDL");
  const nativeSaved = native.read("SESSION.QDL");
  check("typed session: saved bytes as the same keys natively", !!typed && !!nativeSaved && typed.equals(nativeSaved),
        `page ${typed && typed.length} bytes, native ${nativeSaved && nativeSaved.length}`);
  check("typed session: screen text as natively", typedText === native.screenText,
        `page:\n${typedText}\nnative:\n${native.screenText}`);
  check("typed session: the sum was interrupted", typedText.includes("calculation interrupted"));

  // ---- Reload, load it back ----
  await page.evaluate(() => quadrelPage.synced());
  await page.close();
  page = await openPage(context, server.url, { input: "keyboard", pace: 0, display: "E" });
  const kept = await readPageFile(page, "SESSION.QDL");
  check("after a reload: the saved worksheet is still in the folder", !!kept && kept.equals(typed));
  await page.keyboard.press("F5");
  await page.keyboard.type("SESSION");
  await page.keyboard.press("Enter");
  await settled(page, "SESSION.QDL");
  const loadMovie = compileMovie(qmovie, "{F5}SESSION{Enter}");
  const nativeLoad = runNative(quadrel, { movie: loadMovie, args: ["/E"], helpFile,
                                          files: { "SESSION.QDL": nativeSaved || Buffer.alloc(0) } });
  const loadedText = await page.evaluate(() => quadrelPage.readScreenText());
  check("after a reload: F5 loads it as natively", loadedText === nativeLoad.screenText,
        `page:\n${loadedText}\nnative:\n${nativeLoad.screenText}`);

  // ---- Upload and download ----
  const upload = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "quadrel-up-")), "upload.qdl");
  fs.writeFileSync(upload, nativeSaved || "");
  await page.setInputFiles("#pick", upload);
  await settled(page, "UPLOAD.QDL");
  const inFolder = await readPageFile(page, "UPLOAD.QDL");
  check("upload: the file is in the folder byte for byte", !!inFolder && inFolder.equals(fs.readFileSync(upload)));
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  const downloaded = fs.readFileSync(await download.path());
  check("download: the current worksheet byte for byte", download.suggestedFilename() === "UPLOAD.QDL" &&
        downloaded.equals(fs.readFileSync(upload)), download.suggestedFilename());
  check("session: no page errors", page.errors.length === 0, page.errors.join("; "));
  await context.close();
  for (const d of [native.dir, nativeLoad.dir, path.dirname(upload)]) fs.rmSync(d, { recursive: true, force: true });
} catch (e) {
  check("the test ran to its end", false, e.stack || String(e));
} finally {
  await browser.close();
  server.close();
}
console.log(`web test: ${((Date.now() - started) / 1000).toFixed(1)} s`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
