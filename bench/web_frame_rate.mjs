// The web build's frame rate and first frame in headless Chromium, beside
// the desktop figures of frame_rate.cpp, and the size of what a visitor
// downloads. Frames are counted by the page, before each frame the program
// draws. Runs in fresh browsers, one after another; any wait that runs out
// fails the benchmark.
//   node web_frame_rate.mjs --web=BUILD_WEB --client=DIR --out=DIR [--runs=N] [--seconds=S]
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const options = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const runs = Number(options.runs ?? 5);
const seconds = Number(options.seconds ?? 5);
const { Browser, serve } = await import(pathToFileURL(join(options.client, 'browser.mjs')));

const files = ['index.html', 'tumblecube.js', 'tumblecube.wasm'];
const bytes = files.map((f) => readFileSync(join(options.web, f)));
const total = bytes.reduce((sum, b) => sum + b.length, 0);
const gzipped = bytes.reduce((sum, b) => sum + gzipSync(b, { level: 9 }).length, 0);

const server = await serve(options.web);
const url = `http://127.0.0.1:${server.address().port}/`;
const results = [];
try {
    for (let run = 0; run < runs; ++run) {
        const browser = await Browser.launch();
        try {
            await browser.open(url, 1);
            const firstFrameMs = await browser.evaluate('window.tumblecubeFirstFrame');
            await browser.frames(30);  // past the start
            const before = await browser.evaluate('[window.tumblecubeFrames, performance.now()]');
            await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
            const after = await browser.evaluate('[window.tumblecubeFrames, performance.now()]');
            const fps = (after[0] - before[0]) / ((after[1] - before[1]) / 1000);
            results.push({ firstFrameMs, fps });
            console.log(`run ${run + 1}: first frame ${firstFrameMs.toFixed(0)} ms, ${fps.toFixed(1)} frames/s`);
        } finally {
            await browser.close();
        }
    }
} finally {
    server.close();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values, digits) =>
    `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
const version = (await import('node:child_process')).execFileSync(
    process.env.CHROMIUM ?? 'chromium', ['--version'], { encoding: 'utf8' }).trim();
const table = `Median (min–max) of ${runs} runs of ${seconds} s each, ${version}, headless, WebGL through SwiftShader.

| page | frames/s | first frame after navigation (ms) | download | gzipped |
|---|---|---|---|---|
| tumblecube, 500x500 canvas | ${spread(results.map((r) => r.fps), 0)} | ${spread(results.map((r) => r.firstFrameMs), 0)} | ${(total / 1024).toFixed(0)} KiB | ${(gzipped / 1024).toFixed(0)} KiB |
`;
mkdirSync(options.out, { recursive: true });
writeFileSync(join(options.out, 'web.md'), table);
console.log(table);
