// The page draws what the desktop draws: at each pair of angles of the table,
// the page's frame in the browser TUMBLECUBE_BROWSER names (chromium or
// firefox) matches, pixel for pixel, the desktop build's drawing at the same
// angles through Mesa, but along the edges of faces and of the cube, where two
// rasterisers may round a pixel either way. The page is the tests' build of
// it (TUMBLECUBE_POSED_WEB), which can hold the cube at given angles; the
// desktop's picture comes from TUMBLECUBE_DESKTOP_PICTURE on an X server of
// the test's own, where Firefox shows its window too. A failed case keeps
// both pictures and their differences in TUMBLECUBE_FRAME_DIR.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, serve, startXServer, withTimeout } from './browser.mjs';

const side = 500;
const canvas = { x: 50, y: 50, width: side, height: side };
// xrot and yrot in degrees: one face square on, the turns of each axis alone
// and together (their order shows), and angles of no special kind.
const angles = [[0, 0], [0, 40], [35, 0], [30, 45], [45, 30], [135, 210], [290.5, 77.25], [359.7, 180.3]];

let desktop;
let xServer;  // the desktop drawing's, and Firefox's
let server;
let browser;

// Runs the desktop's drawing for every case at once; its pictures, in order.
async function desktopPictures() {
    const child = spawn(process.env.TUMBLECUBE_DESKTOP_PICTURE, angles.flat().map(String), {
        env: { ...process.env, DISPLAY: xServer.display }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    const out = [];
    let said = '';
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => { said += chunk; });
    const code = await withTimeout(new Promise((resolve) => child.once('close', resolve)), 30,
        'the desktop picture').catch((error) => {
        child.kill('SIGKILL');
        throw error;
    });
    assert.equal(code, 0, `desktop_picture failed: ${said}`);
    const all = Buffer.concat(out);
    const size = side * side * 3;
    assert.equal(all.length, angles.length * size, 'a whole picture for every case');
    return angles.map((_, i) => all.subarray(i * size, (i + 1) * size));
}

before(async () => {
    xServer = await startXServer();
    desktop = await desktopPictures();
    server = await serve(process.env.TUMBLECUBE_POSED_WEB);
    browser = await Browser.launch({ xServer });
    await browser.open(`http://127.0.0.1:${server.address().port}/`);
});

after(async () => {
    await browser?.close();
    server?.close();
    await xServer?.stop();
});

const pixel = (rgb, x, y) => rgb.readUIntBE((y * side + x) * 3, 3);

// Whether a pixel of the desktop's picture lies on an edge: a neighbour, or
// itself, has another colour.
function onEdge(rgb, x, y) {
    const own = pixel(rgb, x, y);
    for (let dy = -1; dy <= 1; ++dy) {
        for (let dx = -1; dx <= 1; ++dx) {
            const nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < side && ny < side && pixel(rgb, nx, ny) !== own) return true;
        }
    }
    return false;
}

// A picture as a binary PPM, for a failure's record.
const ppm = (rgb) => Buffer.concat([Buffer.from(`P6 ${side} ${side} 255\n`), rgb]);

for (const [index, [xrot, yrot]] of angles.entries()) {
    test(`at xrot ${xrot}, yrot ${yrot} the page draws the desktop's picture`, async (t) => {
        await browser.evaluate(`Module._tumblecubePose(${xrot}, ${yrot})`);
        await browser.frames(3);
        const shot = await browser.screenshot(canvas);
        const page = Buffer.alloc(side * side * 3);
        for (let y = 0; y < side; ++y) {
            for (let x = 0; x < side; ++x) Buffer.from(shot.at(x, y)).copy(page, (y * side + x) * 3);
        }
        const reference = desktop[index];
        const differences = Buffer.alloc(side * side * 3, 255);
        let inside = 0, along = 0, cube = 0;
        for (let y = 0; y < side; ++y) {
            for (let x = 0; x < side; ++x) {
                if (pixel(reference, x, y) !== 0xededed) cube += 1;
                if (pixel(page, x, y) === pixel(reference, x, y)) continue;
                const edge = onEdge(reference, x, y);
                if (edge) along += 1;
                else inside += 1;
                differences.writeUIntBE(edge ? 0x808080 : 0, (y * side + x) * 3, 3);
            }
        }
        t.diagnostic(`${along} of the cube's ${cube} pixels differ, all along edges`);
        try {
            assert.ok(cube > 10000, `the desktop's picture shows the cube (${cube} pixels)`);
            assert.equal(inside, 0, `${inside} pixels off the edges differ (${along} along them)`);
        } catch (error) {
            const dir = process.env.TUMBLECUBE_FRAME_DIR ?? '.';
            mkdirSync(dir, { recursive: true });
            const name = join(dir, `desktop_picture_${xrot}_${yrot}`);
            writeFileSync(`${name}.page.png`, shot.png);
            writeFileSync(`${name}.desktop.ppm`, ppm(reference));
            writeFileSync(`${name}.differences.ppm`, ppm(differences));
            console.log(`pictures kept for inspection: ${name}.*`);
            throw error;
        }
    });
}
