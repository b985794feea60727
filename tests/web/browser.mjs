// The web build in a real browser: a static server on 127.0.0.1 for the
// build's folder, and Debian's Chromium (headless, through the DevTools
// protocol) or Firefox ESR (with a window on the tests' X server, through
// WebDriver BiDi), both driven by puppeteer-core. Each browser gets a folder
// of its own for its profile and its temporary files, removed on close().
// Every wait has a deadline; close() ends the browser's whole process group.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, delimiter } from 'node:path';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
};

// Serves the files of `folder`, and nothing outside it; `served` lists the
// paths asked for, with the status each got.
export function serve(folder) {
    const served = [];
    const server = createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = join(folder, name === '/' ? 'index.html' : name);
        if (!file.startsWith(folder) || !existsSync(file)) {
            served.push({ name, status: 404 });
            response.writeHead(404).end();
            return;
        }
        served.push({ name, status: 200 });
        response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
        response.end(readFileSync(file));
    });
    server.served = served;
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

// A program on PATH, or where the variable `variable` says.
function programPath(variable, names) {
    if (process.env[variable]) return process.env[variable];
    for (const dir of (process.env.PATH ?? '').split(delimiter)) {
        for (const name of names) {
            if (existsSync(join(dir, name))) return join(dir, name);
        }
    }
    throw new Error(`no ${names[0]} on PATH; scripts/setup.sh web installs it, or set ${variable}`);
}

export async function withTimeout(promise, seconds, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out after ${seconds} s waiting for ${what}`)), seconds * 1000);
    });
    try {
        return await Promise.race([promise, timeout]);
    } finally {
        clearTimeout(timer);
    }
}

// A bare X server of the caller's own, for a browser or a program that needs
// a window: Xvfb, ready once it writes its display number to the pipe that
// -displayfd names. stop() ends it, and the caller holds it until then, so
// nothing but what it started is signalled.
export async function startXServer(screen = '1280x1024x24') {
    const child = spawn(programPath('XVFB', ['Xvfb']),
        ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'],
        { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let said = '';
    child.stderr.on('data', (chunk) => { said += chunk; });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    const stop = async () => {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        await withTimeout(exited, 10, 'Xvfb to end');
    };
    try {
        const number = await withTimeout(new Promise((resolve, reject) => {
            let text = '';
            child.stdio[3].on('data', (chunk) => {
                text += chunk;
                if (text.includes('\n')) resolve(text.trim());
            });
            child.once('exit', () => reject(new Error(`Xvfb ended before it took connections: ${said}`)));
            child.once('error', reject);
        }), 30, 'Xvfb to report its display');
        return { display: `:${number}`, screen, stop };
    } catch (error) {
        await stop().catch(() => {});
        throw error;
    }
}

// How each browser is started: at a device pixel ratio of `scale`, with or
// without WebGL.
function chromium({ width, height, scale, webgl, folder }) {
    const args = [
        '--no-first-run', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--disable-quic', '--disable-default-apps', '--mute-audio',
        // WebGL on the CPU, as on a machine with no GPU.
        '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
        `--window-size=${width},${height}`, `--force-device-scale-factor=${scale}`,
    ];
    if (!webgl) args.push('--disable-webgl');
    // The page scrolls at once, so that a test sees where a key took it.
    args.push('--disable-smooth-scrolling');
    // Chromium will not start as root inside its sandbox; users are not root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    return {
        browser: 'chrome', headless: true, args,
        executablePath: programPath('CHROMIUM', ['chromium', 'chromium-browser']),
        env: { ...process.env, TMPDIR: folder },
    };
}

// Firefox shows its window on `xServer` (startXServer()). With no window
// manager there, its full screen is its window, so the window is made the
// screen's size, given in CSS pixels.
function firefox({ scale, webgl, folder, xServer }) {
    const [width, height] = xServer.screen.split('x').map(Number);
    return {
        browser: 'firefox', headless: false,
        args: [`--width=${Math.round(width / scale)}`, `--height=${Math.round(height / scale)}`],
        executablePath: programPath('FIREFOX', ['firefox-esr', 'firefox']),
        env: { ...process.env, TMPDIR: folder, DISPLAY: xServer.display, HOME: folder },
        extraPrefsFirefox: {
            'layout.css.devPixelsPerPx': String(scale),
            'webgl.disabled': !webgl,
            'general.smoothScroll': false,
            'full-screen-api.transition-duration.enter': '0 0',
            'full-screen-api.transition-duration.leave': '0 0',
            'full-screen-api.warning.timeout': 0,
        },
    };
}

// A phone's screen, 390 x 844 CSS pixels at a device pixel ratio of 3, with
// touch: Chromium's mobile emulation, which lays a page out by its viewport
// line, as a phone does; Firefox's window is given the phone's size and ratio.
export const phoneScreen = {
    chromium: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    firefox: { width: 390, height: 844, deviceScaleFactor: 3 },
};

export class Browser {
    // `name` is chromium or firefox, by default the one TUMBLECUBE_BROWSER
    // names; `scale` is the device pixel ratio; width and height are
    // Chromium's window's (Firefox's is the screen's of `xServer`, the X
    // server it shows its window on).
    static async launch({ width = 1280, height = 1024, scale = 1, webgl = true, xServer, phone = false,
        name = process.env.TUMBLECUBE_BROWSER ?? 'chromium' } = {}) {
        if (name === 'firefox' && !xServer) throw new Error('Firefox needs an X server of the test\'s own: startXServer()');
        const folder = mkdtempSync(join(tmpdir(), `tumblecube-${name}-`));
        const settings = { width, height, scale, webgl, folder, xServer };
        const options = name === 'firefox' ? firefox(settings) : chromium(settings);
        const browser = new Browser(name, folder);
        try {
            browser.browser = await withTimeout(puppeteer.launch({
                ...options, userDataDir: join(folder, 'profile'), defaultViewport: null,
                protocolTimeout: 30000, timeout: 30000,
            }), 40, `${name} to start`);
            // A tab of the test's own: Firefox's first tab leaves the focus in
            // its address bar, where the page cannot go full screen.
            const first = await browser.browser.pages();
            browser.page = await browser.browser.newPage();
            for (const page of first) await page.close();
            if (phone) await browser.page.setViewport(phoneScreen[name]);
        } catch (error) {
            await browser.close();
            throw error;
        }
        browser.page.on('pageerror', (error) => browser.errors.push(String(error?.message ?? error)));
        browser.page.on('console', (message) => browser.console.push(`${message.type()}: ${message.text()}`));
        return browser;
    }

    constructor(name, folder) {
        this.name = name;
        this.folder = folder;
        this.errors = [];   // the page's uncaught errors
        this.console = [];  // what the page said on its console
    }

    async close() {
        const child = this.browser?.process();
        try {
            if (this.browser) await withTimeout(this.browser.close(), 10, `${this.name} to close`);
        } catch {
            // ended below
        }
        if (child && child.exitCode === null && child.signalCode === null) {
            const exited = new Promise((resolve) => child.once('exit', resolve));
            try {
                process.kill(-child.pid, 'SIGKILL');
            } catch {
                // the group has ended
            }
            await withTimeout(exited, 10, `${this.name} to end`);
        }
        rmSync(this.folder, { recursive: true, force: true });
    }

    // Loads the page and waits until the program has drawn `frames` frames.
    async open(url, frames = 3) {
        await withTimeout(this.page.goto(url, { waitUntil: 'load' }), 30, `${url} to load`);
        if (frames > 0) await this.waitFor(`window.tumblecubeFrames >= ${frames}`, 'the first frames');
    }

    // The value of a page expression (awaited if it is a promise).
    async evaluate(expression) {
        return this.page.evaluate(expression);
    }

    // Waits until a page expression holds, checked every 20 ms, through a
    // reload too; `seen`, a page expression too, is what a failure reports.
    async waitFor(expression, what, seconds = 10, seen = 'undefined') {
        const deadline = Date.now() + seconds * 1000;
        for (;;) {
            let error;
            try {
                if (await this.evaluate(`Boolean(${expression})`)) return;
            } catch (thrown) {
                error = thrown;  // the page was between documents
            }
            if (Date.now() > deadline) {
                const state = error ? error.message : await this.evaluate(`JSON.stringify({ status: globalThis.Module?.exitStatus, seen: ${seen} })`);
                throw new Error(`timed out after ${seconds} s waiting for ${what} (${expression}); saw ${state}`);
            }
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
    }

    // Lets the program draw `count` more frames.
    async frames(count) {
        const now = await this.evaluate('window.tumblecubeFrames');
        await this.waitFor(`window.tumblecubeFrames >= ${now + count}`, `${count} frames`);
    }

    // The next `count` frames the page shows, each read from the canvas in
    // the same frame, just after the program drew it (a frame callback
    // queued behind the runtime's), as decoded PNGs; and the frames the page
    // had counted at each.
    async shownFrames(count) {
        const { shots, counted } = await withTimeout(this.evaluate(`new Promise((resolve) => {
            const copy = document.createElement('canvas');
            const shots = [], counted = [];
            const read = () => {
                copy.width = Module.canvas.width;
                copy.height = Module.canvas.height;
                copy.getContext('2d').drawImage(Module.canvas, 0, 0);
                shots.push(copy.toDataURL('image/png'));
                counted.push(window.tumblecubeFrames);
                if (shots.length < ${count}) requestAnimationFrame(read);
                else resolve({ shots, counted });
            };
            requestAnimationFrame(read);
        })`), 60, `${count} frames shown`);
        return { shots: shots.map((url) => decodePng(Buffer.from(url.split(',')[1], 'base64'))), counted };
    }

    // Whether the program runs on: it draws three more frames, and the page
    // says it runs.
    async runsOn() {
        await this.frames(3);
        return (await this.evaluate('document.getElementById("status").textContent')) === 'Running.';
    }

    // The picture of the page (a clip of it in CSS pixels), as RGB pixels in
    // device pixels.
    async screenshot(clip) {
        const png = await withTimeout(this.page.screenshot({ type: 'png', clip }), 30, 'a screenshot');
        return decodePng(Buffer.from(png));
    }

    // A pointer event at (x, y) in CSS pixels of the page: type is
    // mouseMoved, mousePressed or mouseReleased; button left, middle or right.
    async mouse(type, x, y, button = 'left') {
        await this.page.mouse.move(x, y);
        if (type === 'mousePressed') await this.page.mouse.down({ button });
        if (type === 'mouseReleased') await this.page.mouse.up({ button });
    }

    // A finger put on the page at (x, y) in CSS pixels: a handle that
    // move(x, y) and end() take.
    async touch(x, y) {
        return this.page.touchscreen.touchStart(x, y);
    }

    // Presses and releases a key, named as the DOM names it (F1, Escape, a)
    // or Space, with the modifiers of the bits Alt 1, Control 2, Meta 4,
    // Shift 8. Chromium is sent the key as its keyboard would send it, with
    // the native key code by which the browser itself acts on a key (Escape
    // leaving full screen); Firefox is sent it through WebDriver BiDi.
    async key(key, modifiers = 0) {
        const held = Object.entries({ Alt: 1, Control: 2, Meta: 4, Shift: 8 })
            .filter(([, bit]) => modifiers & bit).map(([name]) => name);
        if (this.name === 'firefox') {
            for (const name of held) await this.page.keyboard.down(name);
            await this.page.keyboard.press(key === 'Space' ? ' ' : key);
            for (const name of held.reverse()) await this.page.keyboard.up(name);
            return;
        }
        this.cdp ??= await this.page.createCDPSession();
        const send = (type, name, text) => {
            const { code, keyCode } = keyNamed(name);
            return this.cdp.send('Input.dispatchKeyEvent', {
                type, key: name === 'Space' ? ' ' : name, code, windowsVirtualKeyCode: keyCode,
                nativeVirtualKeyCode: keyCode, modifiers, ...(text ? { text, unmodifiedText: text } : {}),
            });
        };
        for (const name of held) await send('rawKeyDown', name);
        await send('rawKeyDown', key);
        const text = keyNamed(key).text;
        if (text && !(modifiers & 7)) await send('char', key, text);
        await send('keyUp', key);
        for (const name of held.reverse()) await send('keyUp', name);
    }
}

// A key's code, key code and text, for the keys the tests press.
const namedKeys = {
    Escape: [27, 'Escape'], Tab: [9, 'Tab'], Enter: [13, 'Enter', '\r'], Space: [32, 'Space', ' '],
    Backspace: [8, 'Backspace'], PageUp: [33, 'PageUp'], PageDown: [34, 'PageDown'], End: [35, 'End'],
    Home: [36, 'Home'], ArrowLeft: [37, 'ArrowLeft'], ArrowUp: [38, 'ArrowUp'], ArrowRight: [39, 'ArrowRight'],
    ArrowDown: [40, 'ArrowDown'], Alt: [18, 'AltLeft'], Control: [17, 'ControlLeft'], Shift: [16, 'ShiftLeft'],
    Meta: [91, 'MetaLeft'], '=': [187, 'Equal', '='], '-': [189, 'Minus', '-'],
};
function keyNamed(name) {
    const f = /^F([0-9]+)$/.exec(name);
    if (f) return { keyCode: 111 + Number(f[1]), code: name };
    if (/^[a-z]$/.test(name)) return { keyCode: name.toUpperCase().charCodeAt(0), code: `Key${name.toUpperCase()}`, text: name };
    const [keyCode, code, text] = namedKeys[name] ?? [];
    if (!keyCode) throw new Error(`no key named ${name}`);
    return { keyCode, code, text };
}

// Decodes the 8-bit RGB or RGBA PNG a screenshot is, into {width, height, at(x, y)}.
export function decodePng(png) {
    let offset = 8;
    let width = 0, height = 0, channels = 0;
    const compressed = [];
    while (offset < png.length) {
        const length = png.readUInt32BE(offset);
        const type = png.toString('ascii', offset + 4, offset + 8);
        const body = png.subarray(offset + 8, offset + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            channels = { 2: 3, 6: 4 }[body[9]];
            if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error('not an 8-bit RGB(A) PNG');
        } else if (type === 'IDAT') {
            compressed.push(body);
        }
        offset += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(compressed));
    const stride = width * channels;
    const pixels = Buffer.alloc(stride * height);
    for (let row = 0; row < height; ++row) {
        const filter = raw[row * (stride + 1)];
        const line = raw.subarray(row * (stride + 1) + 1, (row + 1) * (stride + 1));
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? pixels[row * stride + i - channels] : 0;
            const b = row > 0 ? pixels[(row - 1) * stride + i] : 0;
            const c = row > 0 && i >= channels ? pixels[(row - 1) * stride + i - channels] : 0;
            let value = line[i];
            if (filter === 1) value += a;
            else if (filter === 2) value += b;
            else if (filter === 3) value += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c;
                const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            pixels[row * stride + i] = value & 255;
        }
    }
    return {
        width, height, png,
        at(x, y) {
            const i = y * stride + x * channels;
            return [pixels[i], pixels[i + 1], pixels[i + 2]];
        },
    };
}
