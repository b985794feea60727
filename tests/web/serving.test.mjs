// The page starts and draws the cube from any static server: one that says
// the WebAssembly is application/wasm, which browsers compile as it arrives,
// and one that calls it a plain application/octet-stream, as some do. Where
// it cannot start, it says why on the page, with no uncaught error.
// TUMBLECUBE_WEB names the build's folder, TUMBLECUBE_BROWSER the browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Browser, startXServer } from './browser.mjs';

const folder = process.env.TUMBLECUBE_WEB;
const files = { '/': 'index.html', '/tumblecube.js': 'tumblecube.js', '/tumblecube.wasm': 'tumblecube.wasm' };

// A server of the build's files, the WebAssembly called `wasmType`; `fault`
// makes one file an error page of a status, or a connection dropped.
function serveAs(wasmType, fault = {}) {
    const types = { 'index.html': 'text/html; charset=utf-8', 'tumblecube.js': 'text/javascript', 'tumblecube.wasm': wasmType };
    const server = createServer((request, response) => {
        const file = files[new URL(request.url, 'http://localhost').pathname];
        if (!file) {
            response.writeHead(404).end();
            return;
        }
        if (file === fault.file && fault.status) {
            response.writeHead(fault.status, { 'Content-Type': 'text/html' }).end('<h1>no</h1>');
            return;
        }
        if (file === fault.file) {
            request.socket.destroy();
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
            assert.ok(await browser.runsOn(), 'the program runs on');
        } finally {
            await browser.close();
            server.close();
        }
    });
}

// A file the server has not, or answers with an error, or drops the
// connection for; and the page opened from the disk.
const startFailures = [
    { name: 'the WebAssembly is not found', fault: { file: 'tumblecube.wasm', status: 404 }, says: /^Tumblecube cannot start: the server answered 404 for tumblecube\.wasm\.$/ },
    { name: 'the server fails on the WebAssembly', fault: { file: 'tumblecube.wasm', status: 500 }, says: /^Tumblecube cannot start: the server answered 500 for tumblecube\.wasm\.$/ },
    { name: 'the WebAssembly\'s connection drops', fault: { file: 'tumblecube.wasm' }, says: /^Tumblecube cannot start: tumblecube\.wasm did not load from the server\.$/ },
    { name: 'the script is not found', fault: { file: 'tumblecube.js', status: 404 }, says: /^Tumblecube cannot start: tumblecube\.js did not load from the server\.$/ },
    { name: 'the server fails on the script', fault: { file: 'tumblecube.js', status: 503 }, says: /^Tumblecube cannot start: tumblecube\.js did not load from the server\.$/ },
    { name: 'the page is opened from the disk', file: true, says: /^Tumblecube cannot start: browsers load its WebAssembly only from a web server.*Serve its folder.*python3 -m http\.server/ },
];
for (const { name, fault, file, says } of startFailures) {
    test(`the page says why it cannot start when ${name}`, async () => {
        const server = await serveAs('application/wasm', fault);
        const browser = await Browser.launch({ xServer });
        try {
            const url = file ? pathToFileURL(join(folder, 'index.html')).href : `http://127.0.0.1:${server.address().port}/`;
            await browser.open(url, 0);
            const status = 'document.getElementById("status").textContent';
            await browser.waitFor(`!/^Loading/.test(${status})`, 'the page to say why', 10, status);
            // Any error the page had yet to throw.
            await new Promise((resolve) => setTimeout(resolve, 300));
            assert.match(await browser.evaluate(status), says);
            assert.equal(await browser.evaluate('document.title'), 'Tumblecube (not started)');
            assert.equal(await browser.evaluate('window.tumblecubeFrames'), 0, 'nothing drawn');
            assert.deepEqual(browser.errors, [], 'no uncaught error');
        } finally {
            await browser.close();
            server.close();
        }
    });
}
