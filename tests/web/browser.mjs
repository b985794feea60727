// The web build in a real browser: a static server on 127.0.0.1 for the
// build's folder, Debian's Chromium started headless with a profile of its
// own, and the page driven through the DevTools protocol. Every wait has a
// deadline; close() ends the browser's whole process group.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, delimiter } from 'node:path';
import { inflateSync } from 'node:zlib';
import CDP from 'chrome-remote-interface';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

// Serves the files of `folder`, and nothing outside it.
export function serve(folder) {
    const server = createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = join(folder, name === '/' ? 'index.html' : name);
        if (!file.startsWith(folder) || !existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
        response.end(readFileSync(file));
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

// Chromium on PATH, or where CHROMIUM says.
function chromiumPath() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH ?? '').split(delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            if (existsSync(join(dir, name))) return join(dir, name);
        }
    }
    throw new Error('no chromium on PATH; scripts/setup.sh web installs it, or set CHROMIUM');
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

export class Browser {
    static async launch({ width = 1280, height = 1024 } = {}) {
        const profile = mkdtempSync(join(tmpdir(), 'tumblecube-chromium-'));
        const flags = [
            '--headless', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--disable-quic',
            '--disable-default-apps', '--mute-audio',
            // WebGL on the CPU, as on a machine with no GPU.
            '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
            `--window-size=${width},${height}`, `--user-data-dir=${profile}`,
            '--remote-debugging-port=0', '--remote-debugging-address=127.0.0.1',
        ];
        // Chromium will not start as root inside its sandbox; users are not root.
        if (process.getuid?.() === 0) flags.push('--no-sandbox');
        const child = spawn(chromiumPath(), [...flags, 'about:blank'], {
            detached: true, stdio: ['ignore', 'ignore', 'pipe'],
        });
        const browser = new Browser(child, profile);
        const port = await withTimeout(new Promise((resolve, reject) => {
            let said = '';
            child.stderr.on('data', (chunk) => {
                said += chunk;
                const found = said.match(/DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//);
                if (found) resolve(Number(found[1]));
            });
            child.once('exit', (code) => reject(new Error(`chromium exited with ${code}: ${said}`)));
        }), 30, 'chromium to listen for DevTools').catch(async (error) => {
            await browser.close();
            throw error;
        });
        browser.client = await withTimeout(CDP({ host: '127.0.0.1', port }), 10, 'a page to drive');
        const { Page, Runtime } = browser.client;
        await Promise.all([Page.enable(), Runtime.enable()]);
        return browser;
    }

    constructor(child, profile) {
        this.child = child;
        this.profile = profile;
    }

    async close() {
        try {
            await this.client?.close();
        } catch {
            // the browser may be gone already
        }
        const exited = new Promise((resolve) => {
            if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
            else this.child.once('exit', resolve);
        });
        try {
            process.kill(-this.child.pid, 'SIGKILL');
        } catch {
            // the group has ended
        }
        await withTimeout(exited, 10, 'chromium to end');
        rmSync(this.profile, { recursive: true, force: true });
    }

    // Loads the page and waits until the program has drawn `frames` frames.
    async open(url, frames = 3) {
        const { Page } = this.client;
        const loaded = Page.loadEventFired();
        await Page.navigate({ url });
        await withTimeout(loaded, 30, `${url} to load`);
        await this.waitFor(`window.tumblecubeFrames >= ${frames}`, 'the first frames');
    }

    async evaluate(expression) {
        const { result, exceptionDetails } = await this.client.Runtime.evaluate({
            expression, returnByValue: true, awaitPromise: true,
        });
        if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
        return result.value;
    }

    // Waits until a page expression holds, checked every 20 ms.
    async waitFor(expression, what, seconds = 10) {
        const deadline = Date.now() + seconds * 1000;
        for (;;) {
            if (await this.evaluate(`Boolean(${expression})`)) return;
            if (Date.now() > deadline) throw new Error(`timed out after ${seconds} s waiting for ${what} (${expression})`);
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
    }

    // Lets the program draw `count` more frames.
    async frames(count) {
        const now = await this.evaluate('window.tumblecubeFrames');
        await this.waitFor(`window.tumblecubeFrames >= ${now + count}`, `${count} frames`);
    }

    // The picture of the page, as RGB pixels.
    async screenshot(clip) {
        const { data } = await this.client.Page.captureScreenshot({
            format: 'png', clip: clip && { ...clip, scale: 1 }, fromSurface: true,
        });
        return decodePng(Buffer.from(data, 'base64'));
    }

    async mouse(type, x, y, button = 'none', buttons = 0) {
        await this.client.Input.dispatchMouseEvent({ type, x, y, button, buttons, clickCount: type === 'mouseMoved' ? 0 : 1 });
    }

    async key(key, code, keyCode, modifiers = 0) {
        const { Input } = this.client;
        const common = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers };
        await Input.dispatchKeyEvent({ type: 'rawKeyDown', ...common });
        await Input.dispatchKeyEvent({ type: 'keyUp', ...common });
    }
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
