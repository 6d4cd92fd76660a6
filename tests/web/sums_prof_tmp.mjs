import path from "node:path";
import { findChromium, openPage, serve } from "./page_driver.mjs";
const { chromium } = await import("playwright-core");
const webBuild = path.resolve(process.argv[2]);
const server = await serve(webBuild);
const browser = await chromium.launch({ executablePath: findChromium(), args: ["--no-sandbox", "--disable-gpu"] });
const context = await browser.newContext();
const page = await openPage(context, server.url, { input: "keyboard", pace: 0 });
const cdp = await context.newCDPSession(page);
await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 50 });
const dd = async () => { await page.keyboard.press("ArrowDown"); await page.keyboard.press("ArrowDown"); };
let k = 0;
for (const n of (process.argv[3] || "10,10,1000000,1000000").split(",")) {
  const v = "abcdefghkmnopqrs"[k++];
  await page.keyboard.type(`${v}:1;${n}`);
  await dd();
  await page.keyboard.type(`${v}$${v}^2`);
  await page.waitForFunction(() => !quadrelPage.busy());
  const prof = n === "1000000";
  if (prof) await cdp.send("Profiler.start");
  await page.keyboard.down("Equal");
  const start = await page.evaluate(() => quadrelPage.lastKey);
  await page.waitForFunction(() => !quadrelPage.busy(), null, { timeout: 60000 });
  await page.keyboard.up("Equal");
  const t = await page.evaluate((t0) => quadrelPage.lastPicture - t0, start);
  console.log(`n=${n} ${t.toFixed(2)} ms`);
  if (prof) {
    const { profile } = await cdp.send("Profiler.stop");
    const self = new Map();
    const dt = profile.timeDeltas; const byId = new Map(profile.nodes.map((x) => [x.id, x]));
    profile.samples.forEach((id, i) => { const f = byId.get(id).callFrame.functionName || "(anon)"; self.set(f, (self.get(f) || 0) + (dt[i] || 0)); });
    console.log([...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([f, us]) => `  ${(us / 1000).toFixed(2)} ms ${f}`).join("\n"));
  }
  await dd(); await dd();
}
await browser.close();
server.close();
