// The web build, as a visitor of its page meets it in Chromium: the picture,
// the spin, a drag, other buttons and keys, F1 to full screen and back, and
// Escape. TUMBLECUBE_WEB names the build's folder; a failed test keeps its
// screenshots in TUMBLECUBE_FRAME_DIR.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, serve } from './browser.mjs';

const folder = process.env.TUMBLECUBE_WEB;
const frameDir = process.env.TUMBLECUBE_FRAME_DIR ?? '.';
const canvas = { x: 50, y: 50, width: 500, height: 500 };
const background = [237, 237, 237];
const red = [255, 0, 0], green = [0, 255, 0], blue = [0, 0, 255];
const same = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

let server;
let url;
let browser;
let seen = [];

before(async () => {
    assert.ok(folder, 'TUMBLECUBE_WEB names the web build');
    server = await serve(folder);
    url = `http://127.0.0.1:${server.address().port}/`;
});
after(() => server?.close());

beforeEach(async () => {
    seen = [];
    browser = await Browser.launch();
    await browser.open(url);
});

afterEach(async () => {
    await browser?.close();
    browser = undefined;
});

// The drawing area's picture, kept should the test fail.
async function picture(name) {
    const shot = await browser.screenshot(canvas);
    seen.push({ name, shot });
    return shot;
}

function keepSeen(t) {
    mkdirSync(frameDir, { recursive: true });
    for (const { name, shot } of seen) {
        const path = join(frameDir, `${t.name.replace(/[^A-Za-z0-9]+/g, '_')}.${name}.png`);
        writeFileSync(path, shot.png);
        console.log(`frame kept for inspection: ${path}`);
    }
}

// Runs a test body, keeping its pictures when it fails.
function browserTest(name, body) {
    test(name, async (t) => {
        try {
            await body(t);
        } catch (error) {
            keepSeen(t);
            throw error;
        }
    });
}

function count(shot, colour) {
    let n = 0;
    for (let y = 0; y < shot.height; ++y) for (let x = 0; x < shot.width; ++x) n += same(shot.at(x, y), colour) ? 1 : 0;
    return n;
}

function differences(a, b, map = (p) => p) {
    let n = 0;
    for (let y = 0; y < a.height; ++y) for (let x = 0; x < a.width; ++x) n += same(map(a.at(x, y)), b.at(x, y)) ? 0 : 1;
    return n;
}

const swapRedAndGreen = (p) => (same(p, red) ? green : same(p, green) ? red : p);

async function spinning() {
    const first = await picture('spinning-1');
    await browser.frames(3);
    const second = await picture('spinning-2');
    return differences(first, second) > 0;
}

const left = { button: 'left', buttons: 1 };
const right = { button: 'right', buttons: 2 };

async function press(x, y, { button, buttons }) {
    await browser.mouse('mousePressed', x, y, button, buttons);
}

browserTest('the page is titled Tumblecube and the layer it runs on reports no fault', async () => {
    // The page as a visitor sees it, kept for the documentation.
    await browser.frames(60);
    mkdirSync(frameDir, { recursive: true });
    writeFileSync(join(frameDir, 'page.png'), (await browser.screenshot({ x: 0, y: 0, width: 920, height: 600 })).png);
    assert.equal(await browser.evaluate('document.title'), 'Tumblecube');
    assert.deepEqual(await browser.evaluate('Module.webLayerFaults'), []);
    const rect = await browser.evaluate('(({x, y, width, height}) => ({x, y, width, height}))(Module.canvas.getBoundingClientRect())');
    assert.deepEqual(rect, canvas);
});

browserTest('the picture is light grey with only pure face colours, and spins', async () => {
    const shot = await picture('picture');
    assert.ok(same(shot.at(0, 0), background), `corner ${shot.at(0, 0)}`);
    assert.ok(same(shot.at(499, 499), background));
    const faces = count(shot, red) + count(shot, green) + count(shot, blue);
    assert.equal(count(shot, background) + faces, 500 * 500, 'a pixel is neither grey nor a face colour');
    assert.ok(faces > 10000, 'the cube is there');
    assert.ok(await spinning(), 'the cube spins');
});

browserTest('a drag 90 pixels to the right swaps red and green, and another button ends it', async () => {
    await browser.mouse('mouseMoved', 300, 300);
    await press(300, 300, left);
    await browser.frames(3);
    const pressed = await picture('pressed');
    await browser.frames(3);
    assert.equal(differences(pressed, await picture('held')), 0, 'the spin pauses for the drag');

    await browser.mouse('mouseMoved', 390, 300, 'left', 1);
    await browser.frames(3);
    const turned = await picture('turned');
    assert.ok(differences(pressed, turned) > 3000, 'the cube turned');
    assert.ok(differences(pressed, turned, swapRedAndGreen) < 300, 'red and green traded places');

    await press(390, 300, { button: 'right', buttons: 3 });
    await browser.frames(3);
    assert.ok(await spinning(), 'the spin resumes with the left button still down');
    await browser.mouse('mouseMoved', 330, 360, 'left', 3);
    assert.ok(await spinning(), 'moving turns nothing by hand');
});

browserTest('other buttons alone and other keys change nothing', async () => {
    await browser.mouse('mouseMoved', 300, 300);
    await press(300, 300, right);
    await browser.mouse('mouseMoved', 350, 340, 'right', 2);
    assert.ok(await spinning(), 'a right-button drag turns nothing');
    await browser.mouse('mouseReleased', 350, 340, 'right', 0);
    for (const [key, code, keyCode] of [['q', 'KeyQ', 81], [' ', 'Space', 32], ['Enter', 'Enter', 13],
        ['F2', 'F2', 113], ['F11', 'F11', 122], ['ArrowLeft', 'ArrowLeft', 37], ['Home', 'Home', 36]]) {
        await browser.key(key, code, keyCode);
        await browser.frames(2);
        assert.equal(await browser.evaluate('document.fullscreenElement'), null, `after ${code}`);
        assert.equal(await browser.evaluate('Module.exitStatus'), undefined, `after ${code}`);
    }
    assert.ok(await spinning());
});

const modifierBits = { plain: 0, alt: 1, control: 2, shift: 8 };
for (const [name, modifiers] of Object.entries(modifierBits)) {
    browserTest(`F1 (${name}) goes full screen and F1 again comes back`, async () => {
        for (let round = 0; round < 2; ++round) {
            await browser.key('F1', 'F1', 112, modifiers);
            await browser.waitFor('document.fullscreenElement !== null && Module.canvas.width === screen.width', 'full screen');
            await browser.frames(3);
            await browser.key('F1', 'F1', 112, modifiers);
            await browser.waitFor('document.fullscreenElement === null && Module.canvas.width === 500', 'the page back');
            await browser.frames(3);
            const shot = await picture(`back-${round}`);
            assert.ok(same(shot.at(0, 0), background));
            assert.ok(count(shot, red) + count(shot, green) + count(shot, blue) > 10000);
        }
        const rect = await browser.evaluate('(({x, y, width, height}) => ({x, y, width, height}))(Module.canvas.getBoundingClientRect())');
        assert.deepEqual(rect, canvas);
        assert.equal(await browser.evaluate('document.title'), 'Tumblecube');
    });
}

browserTest('Escape ends the program with status 1, and the last frame stays', async () => {
    await browser.key('Escape', 'Escape', 27);
    await browser.waitFor('Module.exitStatus === 1', 'the program to end');
    assert.equal(await browser.evaluate('document.getElementById("status").textContent'), 'The program ended with status 1.');
    const frames = await browser.evaluate('window.tumblecubeFrames');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await browser.evaluate('window.tumblecubeFrames'), frames, 'no frame after the end');
    const last = await picture('last');
    assert.ok(count(last, red) + count(last, green) + count(last, blue) > 10000, 'the last frame stays');
    await browser.key('F1', 'F1', 112);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(await browser.evaluate('document.fullscreenElement'), null, 'nothing answers after the end');
});

// The browser keeps Escape for leaving its full screen: the key never reaches
// the page, and the canvas goes back to 500 x 500 with the program running.
// Escape then ends it.
browserTest('Escape in full screen leaves it, and Escape again ends the program', async () => {
    await browser.key('F1', 'F1', 112);
    await browser.waitFor('document.fullscreenElement !== null', 'full screen');
    await browser.key('Escape', 'Escape', 27);
    await browser.waitFor('document.fullscreenElement === null && Module.canvas.width === 500', 'the page back');
    await browser.frames(3);
    assert.equal(await browser.evaluate('Module.exitStatus'), undefined, 'the program runs on');
    assert.ok(await spinning());
    await browser.key('Escape', 'Escape', 27);
    await browser.waitFor('Module.exitStatus === 1', 'the program to end');
});
