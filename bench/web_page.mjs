// The web build in headless Chromium beside its floor, bench/web/index.html:
// the same scene in plain WebGL 1 and no library. For each page, the first
// frame after navigation in a fresh browser (cold) and in a new page of a
// browser that has the files cached (warm), where a warm first frame's time
// went, the frame rate, the viewer's spin steps per frame shown, and the
// bytes a visitor downloads, gzipped. The two pages take turns, each
// repetition in the other order, and the ratios are taken within a
// repetition. Frames are counted by the pages, before each frame. All of it
// twice: on a quiet machine, and with `busy` cores (2 unless told) kept busy
// by processes of the benchmark's own. Each ratio is set against its goal,
// and the bytes are told by file. Any wait that runs out fails the
// benchmark, as does a warm page of the viewer's that compiles its
// WebAssembly only once its script runs.
//   node web_page.mjs --web=BUILD_WEB --floor=DIR --client=DIR --out=DIR [--runs=N] [--warm=N] [--seconds=S] [--busy=N]
import { createServer } from 'node:http';
import { readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { join, extname } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { execFileSync, spawn } from 'node:child_process';

const options = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const runs = Number(options.runs ?? 7);
const warmLoads = Number(options.warm ?? 3);
const seconds = Number(options.seconds ?? 2);
const stepFrames = 20;
const busyCores = Number(options.busy ?? 2);
// The goals, the viewer's page against the floor's.
const goals = { cold: 1.05, warm: 1.2, gzipped: 5, steps: 1 };
const { Browser, withTimeout } = await import(pathToFileURL(join(options.client, 'browser.mjs')));
const { stepsBetween } = await import(pathToFileURL(join(options.client, 'picture.mjs')));

// What a visitor downloads: the page and the files it loads.
const pages = {
    tumblecube: { folder: options.web, files: ['index.html', 'tumblecube.js', 'tumblecube.wasm'] },
    floor: { folder: options.floor, files: ['index.html'] },
};
for (const page of Object.values(pages)) {
    const bytes = page.files.map((f) => readFileSync(join(page.folder, f)));
    page.byFile = page.files.map((f, i) => ({ file: f, bytes: bytes[i].length, gzipped: gzipSync(bytes[i], { level: 9 }).length }));
    page.bytes = page.byFile.reduce((sum, f) => sum + f.bytes, 0);
    page.gzipped = page.byFile.reduce((sum, f) => sum + f.gzipped, 0);
}

// A static server as a web server would be set up for them: each page under
// its own name, kept by the browser's cache for ten minutes.
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
    const [, name, file] = new URL(request.url, 'http://localhost').pathname.match(/^\/([a-z]+)\/(.*)$/) ?? [];
    const page = Object.hasOwn(pages, name ?? '') ? pages[name] : undefined;
    const path = page && join(page.folder, file || 'index.html');
    if (!page || !page.files.includes(file || 'index.html') || !existsSync(path)) {
        response.writeHead(404).end();
        return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(path)], 'Cache-Control': 'max-age=600' });
    response.end(readFileSync(path));
});
await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
});
const base = `http://127.0.0.1:${server.address().port}`;

// Where the time to a page's first frame went, from the page's own timeline,
// and when it asked for its WebGL context and had it: a probe that every
// page of the benchmark's browsers runs first times the call.
const probe = `(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...args) {
        const asked = performance.now();
        const context = getContext.apply(this, args);
        window.benchContext = window.benchContext ?? [asked, performance.now()];
        return context;
    };
    // When the WebAssembly was first compiled (instantiating a module
    // compiled already is no compile), and when the page's script began to
    // run: it sets Module a second time, after the page's own setting.
    for (const name of ['compile', 'compileStreaming', 'instantiate', 'instantiateStreaming']) {
        const original = WebAssembly[name];
        if (!original) continue;
        WebAssembly[name] = function (...args) {
            if (!(args[0] instanceof WebAssembly.Module)) window.benchCompiled = window.benchCompiled ?? performance.now();
            return original.apply(this, args);
        };
    }
    let module;
    let sets = 0;
    Object.defineProperty(window, 'Module', {
        configurable: true,
        get: () => module,
        set: (value) => {
            module = value;
            sets += 1;
            if (sets === 2) window.benchScriptRan = performance.now();
        },
    });
})()`;
const timeline = (files) => `(() => {
    const navigation = performance.getEntriesByType('navigation')[0];
    const resources = performance.getEntriesByType('resource')
        .filter((r) => ${JSON.stringify(files)}.includes(r.name.split('/').pop()));
    return { firstFrame: window.tumblecubeFirstFrame, document: navigation.responseEnd,
             fetched: Math.max(navigation.responseEnd, ...resources.map((r) => r.responseEnd)),
             contextAsked: window.benchContext[0], contextMade: window.benchContext[1],
             compiled: window.benchCompiled, scriptRan: window.benchScriptRan,
             fetches: resources.map((r) => r.name),
             fromCache: resources.every((r) => r.transferSize === 0) };
})()`;

// Away from the page, so that the next load is a new page.
async function leave(browser) {
    await withTimeout(browser.page.goto('about:blank', { waitUntil: 'load' }), 10, 'about:blank');
}

// One fresh browser: the cold first frame, then new pages with the files cached.
async function measure(name) {
    const url = `${base}/${name}/`;
    const browser = await Browser.launch();
    try {
        await browser.page.evaluateOnNewDocument(probe);
        await browser.open(url, 1);
        const cold = await browser.evaluate(timeline(pages[name].files));
        const warm = [];
        for (let load = 0; load < warmLoads; ++load) {
            await leave(browser);
            await browser.open(url, 1);
            warm.push(await browser.evaluate(timeline(pages[name].files)));
        }
        if (!warm.every((w) => w.fromCache)) throw new Error(`${name}: a warm page fetched a file again`);
        // The page has the WebAssembly compiled while its script is on its
        // way; compiled once the script runs, a warm first frame is some 20 %
        // later.
        const late = warm.filter((w) => name === 'tumblecube' && !(w.compiled < w.scriptRan));
        if (late.length > 0) {
            throw new Error(`${name}: a warm page compiled the WebAssembly after its script began to run: ` +
                JSON.stringify(late.map(({ compiled, scriptRan }) => ({ compiled, scriptRan }))));
        }
        for (const load of [cold, ...warm]) {
            if (new Set(load.fetches).size !== load.fetches.length) throw new Error(`${name}: a file fetched twice`);
        }
        await browser.frames(30);  // past the start
        const before = await browser.evaluate('[window.tumblecubeFrames, performance.now()]');
        await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        const after = await browser.evaluate('[window.tumblecubeFrames, performance.now()]');
        const fps = (after[0] - before[0]) / ((after[1] - before[1]) / 1000);
        // The spin steps between consecutive frames shown, read from them.
        const steps = name === 'tumblecube' ? stepsBetween((await browser.shownFrames(stepFrames)).shots) : [];
        return { cold, warm, fps, steps };
    } finally {
        await browser.close();
    }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Cores kept busy meanwhile, each by a process that spins until it is ended.
async function keepBusy(cores) {
    const spinners = Array.from({ length: cores }, () => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
    await Promise.all(spinners.map((child) => new Promise((resolve, reject) => {
        child.once('spawn', resolve);
        child.once('error', reject);
    })));
    return async () => {
        await Promise.all(spinners.map((child) => {
            if (child.exitCode !== null || child.signalCode !== null) return undefined;
            const ended = new Promise((resolve) => child.once('exit', resolve));
            child.kill('SIGKILL');
            return withTimeout(ended, 10, 'a busy process to end');
        }));
    };
}

async function repetitions(cores) {
    const results = { tumblecube: [], floor: [] };
    const stop = await keepBusy(cores);
    try {
        for (let run = 0; run < runs; ++run) {
            const order = run % 2 === 0 ? ['tumblecube', 'floor'] : ['floor', 'tumblecube'];
            for (const name of order) {
                const r = await measure(name);
                r.warmFirstFrame = median(r.warm.map((w) => w.firstFrame));
                results[name].push(r);
                console.log(`${cores} cores busy, run ${run + 1}, ${name}: first frame cold ${r.cold.firstFrame.toFixed(0)} ms, ` +
                    `warm ${r.warm.map((w) => w.firstFrame.toFixed(0)).join(', ')} ms, ${r.fps.toFixed(1)} frames/s`);
            }
        }
    } finally {
        await stop();
    }
    return results;
}

let quiet, busy;
try {
    quiet = await repetitions(0);
    busy = await repetitions(busyCores);
} finally {
    server.close();
}

const spread = (values, digits = 0) =>
    `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
const version = execFileSync(process.env.CHROMIUM ?? 'chromium', ['--version'], { encoding: 'utf8' }).trim();
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
const verdict = (value, goal) => (value <= goal ? `met (goal at most ${goal})` : `not met (goal at most ${goal})`);
const sizeRatio = pages.tumblecube.gzipped / pages.floor.gzipped;

function section(title, results) {
    const ratios = (of) => results.tumblecube.map((r, i) => of(r) / of(results.floor[i]));
    const cold = ratios((r) => r.cold.firstFrame);
    const warm = ratios((r) => r.warmFirstFrame);
    const steps = results.tumblecube.flatMap((x) => x.steps);
    const row = (name, which, loads) => `| ${name} | ${which} | ${['document', 'fetched', 'contextAsked', 'contextMade', 'firstFrame']
        .map((key) => spread(loads.map((l) => l[key]))).join(' | ')} |`;
    const rows = Object.entries(results).flatMap(([name, r]) => [
        row(name, 'cold', r.map((x) => x.cold)), row(name, 'warm', r.flatMap((x) => x.warm))]);
    const added = results.tumblecube.map((r, i) => r.warmFirstFrame - results.floor[i].warmFirstFrame);
    return `**${title}**

| tumblecube / floor | median (min–max) of the repetitions | goal |
|---|---|---|
| first frame, cold | ${spread(cold, 2)} | ${verdict(median(cold), goals.cold)} |
| first frame, warm | ${spread(warm, 2)} | ${verdict(median(warm), goals.warm)} |
| gzipped size | ${sizeRatio.toFixed(1)} | ${verdict(sizeRatio, goals.gzipped)} |
| spin steps per frame shown | ${spread(steps)} over ${stepFrames} consecutive frames of each repetition | ${steps.every((n) => n === goals.steps) ? 'met' : 'not met'} (exactly ${goals.steps}) |

Where the time to the first frame went, in ms from navigation: the document
received, every file received, the WebGL context asked for and made, and the
first frame.

| page | load | document | files | context asked | context made | first frame |
|---|---|---|---|---|---|---|
${rows.join('\n')}

What the viewer's page adds to a warm first frame, beyond the floor's: ${spread(added)} ms.
Frames a second, warm: ${spread(results.tumblecube.map((x) => x.fps))} against ${spread(results.floor.map((x) => x.fps))}.
`;
}

const bytesRows = Object.entries(pages).flatMap(([name, page]) =>
    page.byFile.map(({ file, bytes, gzipped }) => `| ${name} | ${file} | ${kib(bytes)} | ${kib(gzipped)} |`));
const table = `Median (min–max) of ${runs} repetitions taking turns, each a fresh browser with a first (cold) page
and ${warmLoads} new (warm) pages of the files cached, ${version}, headless, WebGL through SwiftShader.

${section('A quiet machine', quiet)}
${section(`${busyCores} cores busy`, busy)}
**Where the bytes go**

${kib(pages.tumblecube.gzipped)} gzipped against ${kib(pages.floor.gzipped)}; ${kib(pages.tumblecube.bytes)} against ${kib(pages.floor.bytes)} uncompressed.

| page | file | bytes | gzipped |
|---|---|---|---|
${bytesRows.join('\n')}
`;
mkdirSync(options.out, { recursive: true });
writeFileSync(join(options.out, 'web.md'), table);
console.log(table);
