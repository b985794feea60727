// The page starts and draws the cube from any static server: one that says
// the WebAssembly is application/wasm, which browsers compile as it arrives,
// and one that calls it a plain application/octet-stream, as some do.
// TUMBLECUBE_WEB names the build's folder, TUMBLECUBE_BROWSER the browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, startXServer } from './browser.mjs';

const folder = process.env.TUMBLECUBE_WEB;
const files = { '/': 'index.html', '/tumblecube.js': 'tumblecube.js', '/tumblecube.wasm': 'tumblecube.wasm' };

function serveAs(wasmType) {
    const types = { 'index.html': 'text/html; charset=utf-8', 'tumblecube.js': 'text/javascript', 'tumblecube.wasm': wasmType };
    const server = createServer((request, response) => {
        const file = files[new URL(request.url, 'http://localhost').pathname];
        if (!file) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': types[file] });
        response.end(readFileSync(join(folder, file)));
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

let xServer;  // Firefox's
before(async () => {
    if (process.env.TUMBLECUBE_BROWSER === 'firefox') xServer = await startXServer();
});
after(async () => {
    await xServer?.stop();
});

for (const wasmType of ['application/wasm', 'application/octet-stream']) {
    test(`the page draws the cube when the server calls the WebAssembly ${wasmType}`, async () => {
        const server = await serveAs(wasmType);
        const browser = await Browser.launch({ xServer });
        try {
            await browser.open(`http://127.0.0.1:${server.address().port}/`);
            const shot = await browser.screenshot({ x: 50, y: 50, width: 500, height: 500 });
            let cube = 0;
            for (let y = 0; y < shot.height; ++y) {
                for (let x = 0; x < shot.width; ++x) cube += shot.at(x, y).some((c) => c !== 237) ? 1 : 0;
            }
            assert.ok(cube > 10000, `the cube is drawn (${cube} pixels)`);
        } finally {
            await browser.close();
            server.close();
        }
    });
}
