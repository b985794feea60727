// The web build, as a visitor of its page meets it, in the browser that
// TUMBLECUBE_BROWSER names (chromium or firefox): the picture, the spin, a
// drag, other buttons and keys, F1 to full screen and back, Escape, a HiDPI
// screen, a browser without WebGL, and the browser's own keys. Every test
// fails on an uncaught error of the page's, on anything said on the console,
// and on a file not found.
// TUMBLECUBE_WEB names the build's folder; a failed test keeps its
// screenshots in TUMBLECUBE_FRAME_DIR.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, serve, startXServer } from './browser.mjs';
import { census, crop, cubeCentre, mismatch, mixedBlocks, spinAngles, stepsBetween } from './picture.mjs';

const folder = process.env.TUMBLECUBE_WEB;
const frameDir = process.env.TUMBLECUBE_FRAME_DIR ?? '.';
const browserName = process.env.TUMBLECUBE_BROWSER ?? 'chromium';
const canvas = { x: 50, y: 50, width: 500, height: 500 };
const square = { x: 0, y: 0, width: 390, height: 390 };  // the canvas on a phone

let server;
let url;
let xServer;  // Firefox's, as large as a HiDPI laptop's screen, to hold the page at a ratio of 2
let browser;
let seen = [];

before(async () => {
    assert.ok(folder, 'TUMBLECUBE_WEB names the web build');
    server = await serve(folder);
    url = `http://127.0.0.1:${server.address().port}/`;
    if (browserName === 'firefox') xServer = await startXServer('2560x1600x24');
});
after(async () => {
    server?.close();
    await xServer?.stop();
});

// A picture of the page (the drawing area unless told), kept should the
// test fail.
async function picture(name, clip = canvas) {
    const shot = await browser.screenshot(clip);
    seen.push({ name, shot });
    return shot;
}

function keepSeen(t) {
    mkdirSync(frameDir, { recursive: true });
    for (const { name, shot } of seen) {
        const path = join(frameDir, `${browserName}.${t.name.replace(/[^A-Za-z0-9]+/g, '_')}.${name}.png`);
        writeFileSync(path, shot.png);
        console.log(`frame kept for inspection: ${path}`);
    }
}

// What the page did that no page should: errors, words of its own on the
// console, files asked for and not there.
function pageFaults() {
    return {
        errors: browser.errors,
        console: browser.console,
        missing: server.served.filter(({ status }) => status !== 200).map(({ name }) => name),
    };
}

// The program ends only by Escape: a test that pressed none finds it still
// drawing and the page saying so, whatever the runtime does once a callback
// has returned.
async function assertStillRunning() {
    assert.ok(await browser.runsOn(), 'the program runs on');
}

// Runs a test body in a browser of its own, started with `launch` (scale,
// webgl; ends: the test ends the program) and on the page once it has drawn
// a few frames (none without WebGL), keeping its pictures when it fails.
function browserTest(name, body, launch = {}) {
    test(name, async (t) => {
        seen = [];
        server.served.length = 0;
        browser = await Browser.launch({ name: browserName, xServer, ...launch });
        const own = browser.folder;
        try {
            await browser.open(url, launch.webgl === false ? 0 : 3);
            await body(t);
            if (launch.webgl !== false && !launch.ends) await assertStillRunning();
            assert.deepEqual(pageFaults(), { errors: [], console: [], missing: [] });
        } catch (error) {
            keepSeen(t);
            throw error;
        } finally {
            await browser.close();
            browser = undefined;
        }
        // The browser's profile and temporary files were all in its folder.
        assert.equal(existsSync(own), false, `${own} is left behind`);
    });
}

const canvasBox = '(({x, y, width, height}) => ({x, y, width, height}))(Module.canvas.getBoundingClientRect())';

// Only the background and pure face colours, and some of the cube.
function assertPure(shot, what) {
    const counts = census(shot);
    assert.equal(counts.other, 0, `${what}: pixels of no colour of the scene: ${JSON.stringify(counts)}`);
    assert.ok(counts.red + counts.green + counts.blue > shot.width * shot.height * 0.02,
        `${what}: the cube is missing: ${JSON.stringify(counts)}`);
}

// The picture is the cube at some angles of the spin, drawn with the shot's
// aspect (a stretched or squeezed cube matches none), centred.
function assertDrawnAsScene(shot, what, from) {
    const angles = spinAngles(shot, from);
    assert.ok(angles.mismatch < 0.01, `${what}: no angles of the spin draw this picture; the best, ${JSON.stringify(angles)}`);
    const centre = cubeCentre(shot);
    assert.ok(Math.abs(centre.x - shot.width / 2) < shot.width * 0.05 && Math.abs(centre.y - shot.height / 2) < shot.height * 0.05,
        `${what}: the cube is off centre at (${centre.x}, ${centre.y}) of ${shot.width} x ${shot.height}`);
    return angles;
}

async function spinning(clip = canvas) {
    const first = await picture('spinning-1', clip);
    await browser.frames(3);
    const second = await picture('spinning-2', clip);
    return pixelsChanged(first, second) > 0;
}

function pixelsChanged(a, b) {
    let n = 0;
    for (let y = 0; y < a.height; ++y) for (let x = 0; x < a.width; ++x) n += String(a.at(x, y)) === String(b.at(x, y)) ? 0 : 1;
    return n;
}

browserTest('the page is titled Tumblecube, has the program\'s icon, and the canvas where the program asks for its window', async () => {
    // The page as a visitor sees it, kept for the documentation.
    await browser.frames(60);
    mkdirSync(frameDir, { recursive: true });
    writeFileSync(join(frameDir, `${browserName}.page.png`), (await browser.screenshot({ x: 0, y: 0, width: 920, height: 600 })).png);
    assert.equal(await browser.evaluate('document.title'), 'Tumblecube');
    assert.deepEqual(await browser.evaluate(canvasBox), canvas);
    assert.ok(server.served.some(({ name, status }) => name === '/tumblecube.svg' && status === 200), 'the icon is asked for');
});

browserTest('the picture is light grey with only pure face colours, the cube as the scene draws it, and spins', async () => {
    const shot = await picture('picture');
    assert.equal(shot.width, 500);
    assertPure(shot, 'the page');
    assertDrawnAsScene(shot, 'the page');
    assert.ok(await spinning(), 'the cube spins');
});

// What a screen reader is given, from the browser's accessibility tree: the
// canvas as an image labelled with what it shows, the controls' table as its
// text, and the status line as a status that says the program runs.
// Puppeteer reads the tree from Chromium alone. Firefox gives none through
// WebDriver BiDi: there the test is skipped, after checking the roles and
// the label as the browser reads them from the page (ARIA reflection).
browserTest('a screen reader finds the picture by its label, the controls as text, and the status', async (t) => {
    if (browserName !== 'chromium') {
        const given = await browser.evaluate(`[Module.canvas.role, Module.canvas.ariaLabel,
            document.querySelectorAll('[role="img"]').length, document.getElementById('status').role]`);
        assert.equal(given[0], 'img', 'the canvas is an image');
        assert.match(given[1] ?? '', /^A cube with red, green and blue faces, spinning/);
        assert.deepEqual(given.slice(2), [1, 'status'], 'one image, and a status');
        t.skip('Firefox gives no accessibility tree through WebDriver BiDi; the roles and label the page gives were checked');
        return;
    }
    const nodes = [];
    const walk = (node, inside) => {
        nodes.push({ role: node.role, name: node.name ?? '', inside });
        for (const child of node.children ?? []) walk(child, node.role === 'status' ? 'status' : inside);
    };
    walk(await browser.page.accessibility.snapshot(), '');
    const images = nodes.filter(({ role }) => role === 'image' || role === 'img');
    assert.equal(images.length, 1, `one image: ${JSON.stringify(images)}`);
    assert.match(images[0].name, /^A cube with red, green and blue faces, spinning/);
    const text = nodes.filter(({ inside }) => inside !== 'status').map(({ name }) => name).join(' | ');
    for (const control of ['left button or one-finger drag', 'turns the cube, one degree per pixel', 'F1', 'full screen and back',
        'Escape', 'ends the program with status 1']) {
        assert.ok(text.includes(control), `the controls' text has "${control}": ${text}`);
    }
    assert.ok(nodes.some(({ role }) => role === 'status'), 'a status');
    assert.ok(nodes.some(({ inside, name }) => inside === 'status' && name === 'Running.') ||
        nodes.some(({ role, name }) => role === 'status' && name === 'Running.'), `the status says the program runs: ${JSON.stringify(nodes.filter(({ inside, role }) => inside || role === 'status'))}`);
});

// As on a desktop whose buffer swaps wait for the screen, the spin takes one
// step for each frame shown: read from consecutive frames, the angles differ
// by one step each time, never by none or by several.
browserTest('each frame shown is the cube turned one spin step further than the frame before', async () => {
    const { shots, counted } = await browser.shownFrames(12);
    const steps = stepsBetween(shots);
    assert.deepEqual(steps, Array(11).fill(1), `spin steps between consecutive frames, drawn at frames ${counted}`);
});

// A drag turns the cube one degree per CSS pixel the pointer moves, about Y
// for a move to the right and about X for one down; the angles the drag
// started from are those of the spin that the picture at the press shows.
// The picture then must be the one drawn at the angles moved by the drag,
// and not that of a drag the other way or of another number of degrees.
// `pointer` presses at a point and moves there: a mouse or a finger; `clip`
// is where the canvas is; `from`, the angles the spin went on from after an
// earlier drag.
async function assertDragTurns(pointer, { x, y }, clip = canvas, from = undefined) {
    await pointer.press(x, y);
    await browser.frames(3);
    const pressed = await picture('pressed', clip);
    const start = assertDrawnAsScene(pressed, 'at the press', from);
    await browser.frames(3);
    assert.equal(pixelsChanged(pressed, await picture('held', clip)), 0, 'the spin pauses for the drag');

    await pointer.move(x + 30, y + 20);
    await browser.frames(3);
    const turned = await picture('turned', clip);
    const at = (dx, dy) => mismatch(turned, { xrot: start.xrot + dy, yrot: start.yrot + dx });
    const drawn = {
        'as dragged': at(30, 20), 'left instead of right': at(-30, 20), 'up instead of down': at(30, -20),
        'two degrees a pixel': at(60, 40), 'half a degree a pixel': at(15, 10),
    };
    assert.ok(drawn['as dragged'] < 0.01, `the picture is not the cube turned as dragged: ${JSON.stringify(drawn)}`);
    for (const [wrong, share] of Object.entries(drawn)) {
        if (wrong !== 'as dragged') assert.ok(share > 0.03, `the picture is as well the cube turned ${wrong}: ${JSON.stringify(drawn)}`);
    }
}

const mouse = {
    press: async (x, y) => {
        await browser.mouse('mouseMoved', x, y);
        await browser.mouse('mousePressed', x, y, 'left');
    },
    move: (x, y) => browser.mouse('mouseMoved', x, y),
};

for (const scale of [1, 2]) {
    browserTest(`a drag 30 pixels right and 20 down turns the cube 30 and 20 degrees, at a device pixel ratio of ${scale}`, async () => {
        await assertDragTurns(mouse, { x: 300, y: 300 });
    }, { scale });
}

// On a phone (390 x 844 CSS pixels at a ratio of 3, with touch) the page is
// laid out at the phone's width, the canvas is the largest square that fits,
// drawn in device pixels, and the whole of it is on the screen; a finger
// drags as the left button does, and a second finger ends the drag as
// another button does. The console stays empty (every test's check).
browserTest('on a phone the whole canvas is on the screen, drawn sharp, and a finger turns the cube as the mouse does', async () => {
    const layout = await browser.evaluate('[innerWidth, document.documentElement.scrollWidth, innerHeight, devicePixelRatio]');
    assert.deepEqual(layout, [390, 390, 844, 3], 'laid out at the phone\'s width, with nothing wider: [width, scroll width, height, ratio]');
    assert.deepEqual(await browser.evaluate(canvasBox), square, 'the canvas is the largest square on the screen');
    await browser.waitFor('Module.canvas.width === 1170 && Module.canvas.height === 1170', 'a drawing buffer of 1170 x 1170', 10, sizes);
    await browser.frames(3);
    const shot = crop(await browser.screenshot(), { x: 0, y: 0, width: 1170, height: 1170 });
    seen.push({ name: 'phone', shot });
    assertPure(shot, 'on the phone');
    assertDrawnAsScene(shot, 'on the phone');
    const mixed = mixedBlocks(shot, 3);
    assert.ok(mixed > 200, `the edges step by three pixels, only ${mixed} 3 x 3 blocks hold two colours`);

    let finger;
    await assertDragTurns({
        press: async (x, y) => { finger = await browser.touch(x, y); },
        move: (x, y) => finger.move(x, y),
    }, { x: 150, y: 150 }, square);
    const second = await browser.touch(300, 300);
    await browser.frames(3);
    assert.ok(await spinning(square), 'the spin resumes with the first finger still down');
    await finger.move(120, 200);
    assert.ok(await spinning(square), 'the first finger turns nothing by hand');
    await second.end();
    await finger.end();
}, { phone: true });

// On a phone a finger dragged up beside the canvas pans a page taller than
// the screen, and dragged up on the canvas it does not: the canvas keeps
// the browser's panning (and zoom) off it. A browser that pans no page by a
// finger it is sent cannot show it.
browserTest('on a phone a finger pans the page beside the canvas and not on it', async (t) => {
    await browser.evaluate(`(() => {
        const below = document.createElement('div');
        below.style.height = '2000px';
        document.body.append(below);
        return true;
    })()`);
    const swipe = async (x, fromY, toY) => {
        const finger = await browser.touch(x, fromY);
        for (let y = fromY; y >= toY; y -= 20) await finger.move(x, y);
        await finger.end();
        await browser.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
        return browser.evaluate('scrollY');
    };
    // On the canvas first: a fling beside it would scroll on.
    const onCanvas = await swipe(200, 350, 100);
    const beside = await swipe(200, 700, 450);
    if (beside === 0 && onCanvas === 0) {
        t.skip(`${browserName} pans no page by the finger it is sent`);
        return;
    }
    assert.equal(onCanvas, 0, 'a finger on the canvas pans the page');
    assert.ok(beside > 0, 'a finger beside the canvas pans the page');
}, { phone: true });

// A finger's drag ends however the finger leaves, and the next finger drags
// as the first did: the spin resumes once the finger has gone, and a new
// finger turns the cube as dragged, from where the first left it. Each way
// is a move of the finger, from where it was put down at (150, 150), and how
// it goes. Firefox is sent no cancelled touch through WebDriver BiDi: there
// the page is handed the pointercancel the browser sends, for the finger the
// browser put down. Chromium cancels only the touches of the DevTools
// session that made them: that finger is put down through a session of the
// test's own.
async function fingerOfOwnSession(x, y) {
    const cdp = await browser.page.createCDPSession();
    const send = (type, point) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: point ? [{ ...point, id: 1 }] : [] });
    await send('touchStart', { x, y });
    return {
        move: (toX, toY) => send('touchMove', { x: toX, y: toY }),
        cancel: async () => {
            await send('touchCancel');
            await cdp.detach();
        },
    };
}
const fingerLeaves = {
    'lifted on the canvas': [{ x: 180, y: 170 }, (finger) => finger.end()],
    'moved off the canvas and lifted there': [{ x: 200, y: 600 }, (finger) => finger.end()],
    'cancelled by the browser': [{ x: 180, y: 170 }, async (finger) => {
        if (finger.cancel) {
            await finger.cancel();
            return;
        }
        await browser.evaluate(`(Module.canvas.dispatchEvent(new PointerEvent('pointercancel', {
            pointerId: window.fingerDown, pointerType: 'touch', isPrimary: true, bubbles: true })), true)`);
        await browser.frames(3);
        assert.ok(await spinning(square), 'the spin resumes with the cancelled finger still on the glass');
        await finger.end();
    }],
    'joined by a second finger, and both lifted': [{ x: 180, y: 170 }, async (finger) => {
        const second = await browser.touch(300, 300);
        await finger.end();
        await second.end();
    }],
};
for (const [way, [to, leave]] of Object.entries(fingerLeaves)) {
    browserTest(`a finger ${way} ends its drag, and the next finger drags as the first`, async () => {
        await browser.evaluate(`(Module.canvas.addEventListener('pointerdown', (event) => { window.fingerDown = event.pointerId; }), true)`);
        const own = way === 'cancelled by the browser' && browserName === 'chromium';
        const finger = own ? await fingerOfOwnSession(150, 150) : await browser.touch(150, 150);
        await browser.frames(3);
        const start = assertDrawnAsScene(await picture('pressed', square), 'at the press');
        await finger.move(to.x, to.y);
        await browser.frames(3);
        const left = { xrot: (start.xrot + to.y - 150 + 360) % 360, yrot: (start.yrot + to.x - 150 + 360) % 360 };
        const share = mismatch(await picture('dragged', square), left);
        assert.ok(share < 0.01, `the finger turns the cube: ${share} of the picture differs from the cube turned as dragged`);
        await leave(finger);
        await browser.frames(3);
        assert.ok(await spinning(square), `the spin resumes once the finger is ${way}`);
        let next;
        await assertDragTurns({
            press: async (x, y) => { next = await browser.touch(x, y); },
            move: (x, y) => next.move(x, y),
        }, { x: 150, y: 150 }, square, left);
        await next.end();
    }, { phone: true });
}

// A lost WebGL context (a driver reset, a laptop waking, too many pages with
// WebGL): while it is lost the page says so; given back, the cube is drawn
// again at the angles the program had reached (held by a drag here), on its
// grey and with its faces hidden behind each other as before, and the drag
// and then the spin go on.
browserTest('a lost graphics context is said on the page, and given back the cube is drawn again and turns on', async () => {
    await mouse.press(300, 300);
    await browser.frames(3);
    const start = assertDrawnAsScene(await picture('before'), 'before the loss');
    await browser.evaluate('(window.losing = Module.canvas.getContext("webgl").getExtension("WEBGL_lose_context"), losing.loseContext(), true)');
    const status = 'document.getElementById("status").textContent';
    await browser.waitFor(`/taken the graphics away/.test(${status})`, 'the page to say the graphics are lost', 10, status);
    await browser.frames(3);
    await browser.evaluate('(losing.restoreContext(), true)');
    await browser.waitFor(`${status} === "Running."`, 'the page to say the program runs again', 10, status);
    await browser.frames(3);
    const back = await picture('given back');
    assertPure(back, 'given back');
    const share = mismatch(back, start);
    assert.ok(share < 0.01, `the cube is not drawn again at the angles it had: ${share} of the picture differs`);
    await mouse.move(330, 320);
    await browser.frames(3);
    const dragged = mismatch(await picture('dragged'), { xrot: start.xrot + 20, yrot: start.yrot + 30 });
    assert.ok(dragged < 0.01, `the drag goes on: ${dragged} of the picture differs from the cube turned as dragged`);
    await browser.mouse('mouseReleased', 330, 320);
    assert.ok(await spinning(), 'the spin goes on');
    // The browsers' own word on the test's loss.
    browser.console = browser.console.filter((line) => !/CONTEXT_LOST_WEBGL|context lost/i.test(line));
});

browserTest('a drag 90 pixels to the right swaps red and green, and another button ends it', async () => {
    await browser.mouse('mouseMoved', 300, 300);
    await browser.mouse('mousePressed', 300, 300, 'left');
    await browser.frames(3);
    const pressed = await picture('pressed');
    const start = spinAngles(pressed);
    await browser.mouse('mouseMoved', 390, 300);
    await browser.frames(3);
    const turned = await picture('turned');
    const share = mismatch(turned, { xrot: start.xrot, yrot: start.yrot + 90 });
    assert.ok(share < 0.01, `not the cube turned by 90 degrees: ${share} of the picture differs`);

    await browser.mouse('mousePressed', 390, 300, 'right');
    await browser.frames(3);
    assert.ok(await spinning(), 'the spin resumes with the left button still down');
    await browser.mouse('mouseMoved', 330, 360);
    assert.ok(await spinning(), 'moving turns nothing by hand');
});

// A release the page never hears (the button let go outside the browser's
// window, say): the next move, with no button down, ends the drag, and the
// next press drags from itself and from the cube as the spin left it, not
// from the first press. The page is made deaf to one release by a listener
// that runs before the page's own.
browserTest('after a release the page never heard, the next move ends the drag and the next press drags', async () => {
    await browser.page.evaluateOnNewDocument(`window.addEventListener('mouseup', (event) => {
        if (window.deafToRelease) {
            window.deafToRelease = false;
            event.stopImmediatePropagation();
        }
    }, true)`);
    await browser.open(url);
    await mouse.press(300, 300);
    await browser.frames(3);
    const start = assertDrawnAsScene(await picture('pressed'), 'at the press');
    await mouse.move(330, 320);
    await browser.evaluate('window.deafToRelease = true');
    await browser.mouse('mouseReleased', 330, 320);
    await browser.waitFor('window.deafToRelease === false', 'the release the page does not hear');
    await browser.mouse('mouseMoved', 340, 330);
    await browser.frames(3);
    assert.ok(await spinning(), 'the spin resumes at the next move');
    await assertDragTurns(mouse, { x: 200, y: 200 }, canvas, { xrot: start.xrot + 20, yrot: start.yrot + 30 });
    await browser.mouse('mouseReleased', 230, 220);
});

browserTest('other buttons alone and other keys change nothing', async () => {
    await browser.mouse('mouseMoved', 300, 300);
    await browser.mouse('mousePressed', 300, 300, 'right');
    await browser.mouse('mouseMoved', 350, 340);
    assert.ok(await spinning(), 'a right-button drag turns nothing');
    await browser.mouse('mouseReleased', 350, 340, 'right');
    for (const key of ['q', 'Space', 'Enter', 'F2', 'ArrowLeft', 'Home', 'Tab']) {
        await browser.key(key);
        await browser.frames(2);
        assert.equal(await browser.evaluate('document.fullscreenElement'), null, `after ${key}`);
        assert.equal(await browser.evaluate('Module.exitStatus'), undefined, `after ${key}`);
    }
    assert.ok(await spinning());
});

// Full screen: the canvas covers the screen at (0, 0), its drawing buffer
// the screen's size in device pixels, and the picture is drawn with the
// screen's aspect. Back: 500 x 500 at (50, 50), as before.
const fullScreen = 'document.fullscreenElement !== null && ' +
    'Module.canvas.width === Math.round(innerWidth * devicePixelRatio) && Module.canvas.height === Math.round(innerHeight * devicePixelRatio)';
const windowed = 'document.fullscreenElement === null && Module.canvas.width === Math.round(500 * devicePixelRatio)';
const sizes = '[innerWidth, innerHeight, screen.width, screen.height, Module.canvas.width, Module.canvas.height, devicePixelRatio]';
const modifierBits = { plain: 0, alt: 1, control: 2, shift: 8 };
for (const [name, modifiers] of Object.entries(modifierBits)) {
    browserTest(`F1 (${name}) fills the screen with the picture, and F1 again brings the page back`, async () => {
        for (let round = 0; round < 2; ++round) {
            await browser.key('F1', modifiers);
            await browser.waitFor(fullScreen, 'full screen', 10, sizes);
            await browser.frames(3);
            const [width, height] = await browser.evaluate('[screen.width, screen.height]');
            assert.deepEqual(await browser.evaluate(canvasBox), { x: 0, y: 0, width, height }, 'the canvas covers the screen');
            const screenShot = await picture(`full-${round}`, { x: 0, y: 0, width, height });
            assertPure(screenShot, 'full screen');
            if (round === 0) assertDrawnAsScene(screenShot, 'full screen');

            await browser.key('F1', modifiers);
            await browser.waitFor(windowed, 'the page back', 10, sizes);
            await browser.frames(3);
            assert.deepEqual(await browser.evaluate(canvasBox), canvas);
            const back = await picture(`back-${round}`);
            assertPure(back, 'back');
            if (round === 0) assertDrawnAsScene(back, 'back');
        }
        assert.equal(await browser.evaluate('document.title'), 'Tumblecube');
    });
}

// A browser refuses full screen to a key the page made up itself, once the
// last real input is more than a few seconds old (Chromium's user activation
// lasts 5 s, Firefox's 1 s), as to a page without the focus: the page stays
// as it was, and the program runs on.
browserTest('a full screen the browser refuses leaves the page as it was', async () => {
    const refused = await browser.evaluate(`new Promise((resolve) => {
        document.addEventListener('fullscreenerror', () => resolve(true), { once: true });
        setTimeout(() => {
            const key = new KeyboardEvent('keydown', { key: 'F1', code: 'F1' });
            Object.defineProperty(key, 'keyCode', { value: 112 });
            window.dispatchEvent(key);
            setTimeout(() => resolve(false), 3000);
        }, 6000);
    })`);
    assert.ok(refused, 'the browser refuses full screen');
    await browser.frames(3);
    assert.equal(await browser.evaluate('document.fullscreenElement'), null);
    assert.deepEqual(await browser.evaluate(canvasBox), canvas);
    assert.equal(await browser.evaluate('Module.canvas.parentNode === document.body'), true, 'the canvas is back in its place');
    assertPure(await picture('refused'), 'after the refusal');
    assert.ok(await spinning());
    // Chromium's own word on the refusal.
    browser.console = browser.console.filter((line) => !/^warn: Failed to execute 'requestFullscreen' on 'Element': API can only be initiated by a user gesture\.$/.test(line));
});

// At a device pixel ratio of 2, from the start and after a change of ratio
// (a zoom, a move to another screen): the drawing area is 500 x 500 CSS
// pixels, its screenshot 1000 x 1000 device pixels drawn at that resolution.
// A picture drawn at 500 x 500 and scaled up has blended pixels where its
// edges are smoothed, or else steps of two pixels, every 2 x 2 block of one
// colour.
// The screenshot is of the whole window, in its device pixels, and the
// drawing area is cut from it.
async function assertSharpAtTwo(what) {
    await browser.waitFor('Module.canvas.width === 1000 && Module.canvas.height === 1000', 'a drawing buffer of 1000 x 1000', 10, sizes);
    await browser.frames(3);
    assert.deepEqual(await browser.evaluate(canvasBox), canvas);
    const window = await browser.screenshot();
    seen.push({ name: 'window', shot: window });
    const shot = crop(window, { x: 100, y: 100, width: 1000, height: 1000 });
    assert.deepEqual([shot.width, shot.height], [1000, 1000], `${what}: the screenshot's size`);
    assertPure(shot, what);
    assertDrawnAsScene(shot, what);
    const mixed = mixedBlocks(shot);
    assert.ok(mixed > 200, `${what}: the edges step by two pixels, only ${mixed} 2 x 2 blocks hold two colours`);
}

browserTest('at a device pixel ratio of 2 the picture is drawn in device pixels', async () => {
    await assertSharpAtTwo('at a ratio of 2');
}, { scale: 2, height: 1200 });

// The ratio goes to 2 by a zoom (Ctrl+=, to 200 % in five steps), which
// changes the canvas's box in device pixels, or as by a move to another
// screen (the browser's device emulation), which may change no box the page
// is told of, only the ratio. Firefox acts on no shortcut sent through
// WebDriver BiDi, so it is not zoomed.
const ratioChanges = {
    'a zoom': async () => {
        for (let step = 0; step < 5; ++step) await browser.key('=', 2);
    },
    'a move to another screen': async () => {
        const [width, height] = await browser.evaluate('[innerWidth, innerHeight]');
        await browser.page.setViewport({ width, height, deviceScaleFactor: 2 });
    },
};
async function changeRatioToTwo(how = browserName === 'chromium' ? 'a zoom' : 'a move to another screen') {
    await ratioChanges[how]();
    await browser.waitFor('devicePixelRatio === 2', 'a device pixel ratio of 2', 10, 'devicePixelRatio');
}

for (const how of Object.keys(ratioChanges)) {
    browserTest(`when the device pixel ratio goes from 1 to 2 by ${how} the picture is drawn again in device pixels`, async (t) => {
        if (how === 'a zoom' && browserName === 'firefox') {
            t.skip('Firefox acts on no shortcut sent through WebDriver BiDi');
            return;
        }
        await changeRatioToTwo(how);
        await assertSharpAtTwo('after the change');
    }, { height: 1200 });
}

// Once the program has ended, its last frame stays through a change of
// ratio: the same cube at the same angles, scaled (so its edges may blend).
browserTest('after Escape the last frame stays through a change of the device pixel ratio', async () => {
    await browser.key('Escape');
    await browser.waitFor('Module.exitStatus === 1', 'the program to end');
    const last = await picture('last');
    assertPure(last, 'the last frame');
    const angles = spinAngles(last);
    await changeRatioToTwo();
    // Frames for the page to be measured and laid out anew.
    await browser.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
    const shot = crop(await browser.screenshot(), { x: 100, y: 100, width: 1000, height: 1000 });
    seen.push({ name: 'after', shot });
    const share = mismatch(shot, angles);
    assert.ok(share < 0.02, `the last frame is not kept: ${share} of the picture differs from it`);
}, { height: 1200, ends: true });

// The canvas keeps the browser's menu from a right click, which ends a drag
// as another button does; elsewhere on the page the menu is the browser's.
// Each menu the browser is asked for is watched at the page's end of its
// way, where a menu not prevented opens.
browserTest('a right click on the canvas opens no menu and ends a drag, and elsewhere opens the browser\'s', async () => {
    await browser.evaluate(`(() => {
        window.menus = [];
        window.addEventListener('contextmenu', (event) => window.menus.push(!event.defaultPrevented));
        return true;
    })()`);
    await browser.mouse('mouseMoved', 300, 300);
    await browser.mouse('mousePressed', 300, 300, 'left');
    await browser.mouse('mouseMoved', 320, 300);
    await browser.mouse('mousePressed', 320, 300, 'right');
    await browser.mouse('mouseReleased', 320, 300, 'right');
    await browser.frames(3);
    assert.ok(await spinning(), 'the right button ends the drag');
    await browser.mouse('mouseReleased', 320, 300, 'left');
    await browser.mouse('mouseMoved', 700, 60);
    await browser.mouse('mousePressed', 700, 60, 'right');
    await browser.mouse('mouseReleased', 700, 60, 'right');
    await browser.waitFor('window.menus.length === 2', 'the menus asked for', 10, 'window.menus');
    assert.deepEqual(await browser.evaluate('window.menus'), [false, true], 'menus opened: on the canvas, beside it');
});

browserTest('a browser without WebGL gets a page that says so, and no exit status', async () => {
    await browser.waitFor('/cannot show WebGL/.test(document.getElementById("status").textContent)', 'the page to say there is no WebGL',
        10, 'document.getElementById("status").textContent');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await browser.evaluate('Module.exitStatus'), undefined);
    assert.match(await browser.evaluate('document.getElementById("status").textContent'), /^This browser cannot show WebGL/);
}, { webgl: false });

// The browser keeps its keys: the page takes only F1 and Escape from it, and
// only while the program runs. A key taken has its default action prevented;
// each key is watched at the page's end of its way, where the browser acts on
// it, in a record that outlives a reload. Where it can be seen, what a key
// does is checked too: here F5 reloading the page, in Chromium, which acts on
// its shortcuts as sent by the tests; Firefox acts on none sent through
// WebDriver BiDi, which hands keys to the page alone. Tab, typing and
// scrolling are the next test's.
const keptKeys = `(() => {
    window.addEventListener('keydown', (event) => {
        if (['Alt', 'Control', 'Shift', 'Meta'].includes(event.key)) return;
        const taken = JSON.parse(sessionStorage.getItem('taken') ?? '[]');
        taken.push([event.key, event.defaultPrevented]);
        sessionStorage.setItem('taken', JSON.stringify(taken));
    });
})()`;
const taken = async () => {
    const record = await browser.evaluate('JSON.parse(sessionStorage.getItem("taken") ?? "[]")');
    await browser.evaluate('(sessionStorage.removeItem("taken"), true)');
    return record;
};
const browserKeys = ['F11', 'F12', 'Space', 'ArrowDown', 'PageDown', 'End', 'Backspace', 'Enter', 'a', 'Tab'];

browserTest('the page takes only F1 and Escape from the browser, and only while the program runs', async () => {
    await browser.page.evaluateOnNewDocument(keptKeys);
    await browser.evaluate(keptKeys);
    await browser.evaluate('window.beforeF5 = true');
    await browser.key('F5');
    if (browserName === 'chromium') {
        await browser.waitFor('window.beforeF5 === undefined && window.tumblecubeFrames >= 3', 'F5 to reload the page');
    }
    for (const [name, modifiers] of Object.entries(modifierBits)) {
        await browser.key('F1', modifiers);
        await browser.waitFor(fullScreen, `full screen by F1 (${name})`, 10, sizes);
        await browser.key('F1', modifiers);
        await browser.waitFor(windowed, `the page back by F1 (${name})`, 10, sizes);
    }
    // Tab last: it may take the focus out of the page.
    for (const key of browserKeys) await browser.key(key);
    await browser.key('Escape', 2);  // GLUT gives the program no Escape with Ctrl
    assert.equal(await browser.evaluate('Module.exitStatus'), undefined, 'Ctrl+Escape ends nothing');
    await browser.key('Escape');
    await browser.waitFor('Module.exitStatus === 1', 'the program to end');
    assert.deepEqual(await taken(), [['F5', false], ...Array(8).fill(['F1', true]),
        ...[...browserKeys, 'Escape'].map((key) => [key === 'Space' ? ' ' : key, false]), ['Escape', true]]);

    for (const key of ['F1', 'Escape']) await browser.key(key);
    assert.deepEqual(await taken(), [['F1', false], ['Escape', false]], 'taken once the program has ended');
}, { ends: true });

browserTest('Tab, typing and scrolling work on the page as on any page', async () => {
    // Two text fields beside the program, and a window smaller than the page.
    await browser.evaluate(`(() => {
        for (const id of ['first', 'second']) {
            const field = document.createElement('input');
            field.id = id;
            document.getElementById('side').append(field);
        }
        document.getElementById('first').focus();
        return true;
    })()`);
    await browser.key('Tab');
    assert.equal(await browser.evaluate('document.activeElement.id'), 'second', 'Tab moves the focus');
    for (const key of ['a', 'b', 'Backspace', 'Space', 'c']) await browser.key(key);
    assert.equal(await browser.evaluate('document.getElementById("second").value'), 'a c', 'the keys type');

    await browser.evaluate('(document.activeElement.blur(), true)');
    await browser.page.setViewport({ width: 640, height: 300 });
    for (const [key, expression] of [['Space', 'scrollY > 0'], ['Home', 'scrollY === 0'], ['PageDown', 'scrollY > 0'],
        ['Home', 'scrollY === 0'], ['End', 'scrollY + innerHeight >= document.documentElement.scrollHeight - 1'],
        ['Home', 'scrollY === 0'], ['ArrowDown', 'scrollY > 0']]) {
        await browser.key(key);
        await browser.waitFor(expression, `${key} to scroll the page`, 10, '[scrollY, innerHeight, document.documentElement.scrollHeight]');
    }
    assert.equal(await browser.evaluate('Module.exitStatus'), undefined);
});

browserTest('Escape ends the program with status 1, and the last frame stays', async () => {
    await browser.key('Escape');
    await browser.waitFor('Module.exitStatus === 1', 'the program to end');
    assert.equal(await browser.evaluate('document.getElementById("status").textContent'), 'The program ended with status 1.');
    const frames = await browser.evaluate('window.tumblecubeFrames');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await browser.evaluate('window.tumblecubeFrames'), frames, 'no frame after the end');
    assertPure(await picture('last'), 'the last frame');
    await browser.key('F1');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(await browser.evaluate('document.fullscreenElement'), null, 'nothing answers after the end');
}, { ends: true });

// The browser keeps Escape for leaving its full screen: the key never reaches
// the page, and the canvas goes back to 500 x 500 with the program running.
// Escape then ends it.
browserTest('Escape in full screen leaves it, and Escape again ends the program', async () => {
    await browser.key('F1');
    await browser.waitFor(fullScreen, 'full screen', 10, sizes);
    await browser.key('Escape');
    await browser.waitFor(windowed, 'the page back', 10, sizes);
    await browser.frames(3);
    assert.equal(await browser.evaluate('Module.exitStatus'), undefined, 'the program runs on');
    assert.ok(await spinning());
    await browser.key('Escape');
    await browser.waitFor('Module.exitStatus === 1', 'the program to end');
}, { ends: true });
