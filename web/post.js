// Appended to the web build's JavaScript (--post-js), inside the module's
// scope. It mends what Emscripten's GLUT and runtime do unlike a desktop's,
// seen in Emscripten 3.1.6 (Debian 12), 3.1.69 (Debian 13) and 6.0.5
// (Debian testing). Each mend first checks that the part of Emscripten it
// replaces is still as it was, and otherwise says so on the page
// (Module.webLayerFaults), which the browser tests check: an upgrade that
// changes them fails loudly.
Module.webLayerFaults = [];

function webLayerExpects(what, holds) {
    if (!holds) {
        Module.webLayerFaults.push(what);
        console.error('Tumblecube web layer: ' + what);
    }
}

// What the mends below rely on inside Emscripten.
webLayerExpects('GLUT and Browser are the runtime\'s',
                typeof GLUT === 'object' && typeof Browser === 'object' &&
                typeof Browser.calculateMouseEvent === 'function' &&
                typeof GLUT.saveModifiers === 'function' && 'motionFunc' in GLUT &&
                'buttons' in GLUT && typeof getWasmTableEntry === 'function');
webLayerExpects('exit() ends in quit_, and frames stop on ABORT',
                typeof quit_ === 'function' && typeof ABORT === 'boolean' &&
                typeof ExitStatus === 'function');
webLayerExpects('Browser sizes the canvas in updateCanvasDimensions, makes its context in createContext ' +
                'and asks a container of the canvas for full screen',
                typeof Browser.updateCanvasDimensions === 'function' &&
                typeof Browser.createContext === 'function' && 'reshapeFunc' in GLUT &&
                /canvasContainer\.requestFullscreen\(\)/.test(String(Browser.requestFullscreen)) &&
                typeof _glutPostRedisplay === 'function');
webLayerExpects('GLUT takes keys in onKeydown, by keyCode',
                typeof GLUT.onKeydown === 'function' && /keyCode/.test(String(GLUT.onKeydown)));

// The pointer is given in the drawing buffer's pixels, which are device
// pixels here (below): at a device pixel ratio of 2 a drag would turn the cube
// two degrees for every pixel the hand moves. The program is given CSS pixels.
Browser.calculateMouseEvent = function (event) {
    var box = Module.canvas.getBoundingClientRect();
    Browser.mouseX = event.clientX - box.left;
    Browser.mouseY = event.clientY - box.top;
};

// The motion callback is given the pointer's position from before the
// event, so a drag lags one event behind the pointer.
webLayerExpects('GLUT.onMousemove passes the position before the event',
                /\(lastX,\s*lastY\)/.test(String(GLUT.onMousemove)));
GLUT.onMousemove = function (event) {
    var lastX = Browser.mouseX;
    var lastY = Browser.mouseY;
    Browser.calculateMouseEvent(event);
    if (Browser.mouseX == lastX && Browser.mouseY == lastY) return;
    if (GLUT.buttons != 0 && GLUT.motionFunc) {
        event.preventDefault();
        GLUT.saveModifiers(event);
        getWasmTableEntry(GLUT.motionFunc)(Browser.mouseX, Browser.mouseY);
    }
};

// Touch: GLUT turns touches into mouse events from listeners on the window,
// which Chromium makes passive, so that each of its preventDefault calls
// only writes a warning on the console, and a phone pans the page instead.
// Here the canvas takes touches itself, as pointer events (the page keeps
// the browser's panning off it, touch-action: none): the first finger is the
// left button and drags, any finger after it another button, which ends
// the drag as on the desktop.
webLayerExpects('GLUT turns touches into mouse events in touchHandler, and takes buttons in ' +
                'onMouseButtonDown and onMouseButtonUp',
                typeof GLUT.touchHandler === 'function' && typeof GLUT.onMouseButtonDown === 'function' &&
                typeof GLUT.onMouseButtonUp === 'function');
GLUT.touchHandler = function () {};
var fingerButtons = new Map();  // each touch down, by pointer id, and the button it is

function asMouse(event, button) {
    return {
        button: button, target: Module.canvas, clientX: event.clientX, clientY: event.clientY,
        shiftKey: event.shiftKey, ctrlKey: event.ctrlKey, altKey: event.altKey, metaKey: event.metaKey,
        preventDefault: function () {},
    };
}

function onTouchDown(event) {
    if (event.pointerType !== 'touch') return;
    // No mouse events made up from the touch.
    event.preventDefault();
    var button = fingerButtons.size === 0 ? 0 : 2;
    fingerButtons.set(event.pointerId, button);
    GLUT.onMouseButtonDown(asMouse(event, button));
}

function onTouchMove(event) {
    if (fingerButtons.get(event.pointerId) === 0) GLUT.onMousemove(asMouse(event, 0));
}

function onTouchUp(event) {
    if (!fingerButtons.has(event.pointerId)) return;
    GLUT.onMouseButtonUp(asMouse(event, fingerButtons.get(event.pointerId)));
    fingerButtons.delete(event.pointerId);
}

Module.canvas.addEventListener('pointerdown', onTouchDown);
Module.canvas.addEventListener('pointermove', onTouchMove);
Module.canvas.addEventListener('pointerup', onTouchUp);
Module.canvas.addEventListener('pointercancel', onTouchUp);

// exit() only throws, and the program goes on spinning: there is no process
// to end. So it ends the program's part in the page: no callback is called
// again, the last frame stays, and the page is told the status.
quit_ = function (status, toThrow) {
    ['idleFunc', 'displayFunc', 'keyboardFunc', 'specialFunc', 'mouseFunc', 'motionFunc',
     'reshapeFunc'].forEach(function (callback) { GLUT[callback] = null; });
    ABORT = true;
    if (Module.onProgramExit) Module.onProgramExit(status);
    throw toThrow;
};

// The idle callback: GLUT calls it from a 4 ms timer, several times for each
// frame the browser shows, so the cube turned unevenly, by 1 to 6 steps a
// frame. A desktop whose buffer swaps wait for the screen calls it once a
// frame. Here GLUT's timer finds no idle callback, and the program's is
// called just before each frame is drawn, where the runtime calls the
// page's preMainLoop (Browser.mainLoop's in 3.1.6; MainLoop's, which took
// the page's at start, in 3.1.69); the redisplay it asks for is the next
// frame's.
var frameRunner = typeof MainLoop === 'object' ? MainLoop : Browser.mainLoop;
webLayerExpects('GLUT calls the idle callback from a timer while GLUT.idleFunc is set, and draws ' +
                'each frame through a runIter that calls the preMainLoop hooks first',
                typeof _glutIdleFunc === 'function' && /GLUT\.idleFunc/.test(String(_glutIdleFunc)) &&
                /runIter/.test(String(_glutPostRedisplay)) && typeof frameRunner === 'object' &&
                /preMainLoop/.test(String(frameRunner.runIter)));
var programIdle = null;
Object.defineProperty(GLUT, 'idleFunc', {
    get: function () { return null; },
    set: function (func) { programIdle = func; },
});

function idleBeforeFrame() {
    if (programIdle) getWasmTableEntry(programIdle)();
}

if (Array.isArray(frameRunner.preMainLoop)) {
    frameRunner.preMainLoop.push(idleBeforeFrame);
} else {
    var pagePreMainLoop = Module.preMainLoop;
    Module.preMainLoop = function () {
        if (pagePreMainLoop) pagePreMainLoop();
        idleBeforeFrame();
    };
}

// Keys: GLUT keeps from the browser every key it maps, whether or not the
// program acts on it, so reload, developer tools, Tab and scrolling are lost.
// The program still receives every key, but only the keys it acts on, F1 with
// any modifier and Escape (which GLUT gives it only without Ctrl, Alt or
// Meta), are kept from the browser, and only while it is there to take them.
// The exit() that Escape calls ends here, at the event, and is no page error.
function programTakes(event) {
    if (event.keyCode === 112) return GLUT.specialFunc !== null;
    return event.keyCode === 27 && !event.ctrlKey && !event.altKey && !event.metaKey &&
           GLUT.keyboardFunc !== null;
}

var glutOnKeydown = GLUT.onKeydown;
GLUT.onKeydown = function (event) {
    if (programTakes(event)) event.preventDefault();
    var key = {
        keyCode: event.keyCode, shiftKey: event.shiftKey, ctrlKey: event.ctrlKey,
        altKey: event.altKey, metaKey: event.metaKey, preventDefault: function () {},
    };
    try {
        glutOnKeydown(key);
    } catch (error) {
        if (!(error instanceof ExitStatus)) throw error;
    }
};

// The drawing buffer: GLUT makes it the size the program asks for in CSS
// pixels, blurred on a HiDPI screen, and in full screen the screen's size
// squeezed into the page's 500 x 500 box. Here the page's stylesheet places
// the canvas (500 x 500 at (50, 50), or the whole screen in full screen) and
// the buffer follows its box in device pixels, through a zoom or a move to
// another screen too. GLUT may tell the program another size just after
// (glutReshapeWindow, full screen), so the buffer's size is told to it once
// GLUT is done, before the next frame, as a window system tells a desktop
// program.
var canvasPixels = null;
var sizeToTell = false;

function tellProgramSize() {
    sizeToTell = false;
    if (ABORT || !GLUT.reshapeFunc) return;
    getWasmTableEntry(GLUT.reshapeFunc)(Module.canvas.width, Module.canvas.height);
    _glutPostRedisplay();
}

function fitCanvas() {
    var canvas = Module.canvas;
    // Once the program has ended, its last frame stays, scaled if need be.
    if (ABORT) return;
    var box = canvas.getBoundingClientRect();
    var pixels = canvasPixels ||
                 [Math.round(box.width * devicePixelRatio), Math.round(box.height * devicePixelRatio)];
    if (canvas.width !== pixels[0]) canvas.width = pixels[0];
    if (canvas.height !== pixels[1]) canvas.height = pixels[1];
    canvas.style.removeProperty('width');
    canvas.style.removeProperty('height');
    if (!sizeToTell) {
        sizeToTell = true;
        queueMicrotask(tellProgramSize);
    }
}

// A change of the ratio alone may change no box; the buffer is measured anew.
function watchPixelRatio() {
    matchMedia('(resolution: ' + devicePixelRatio + 'dppx)').addEventListener('change', function () {
        canvasPixels = null;
        fitCanvas();
        watchPixelRatio();
    }, { once: true });
}

Browser.updateCanvasDimensions = fitCanvas;
watchPixelRatio();
// The device-pixel box is the exact one, but Chromium's device emulation
// gives it in CSS pixels while devicePixelRatio says otherwise: a box more
// than a pixel away from the CSS box times the ratio is not taken.
function devicePixels(entry) {
    var size = entry.devicePixelContentBoxSize;
    if (!size) return null;
    var pixels = [size[0].inlineSize, size[0].blockSize];
    var css = entry.contentRect;
    var agrees = Math.abs(pixels[0] - css.width * devicePixelRatio) <= 1 &&
                 Math.abs(pixels[1] - css.height * devicePixelRatio) <= 1;
    return agrees ? pixels : null;
}

new ResizeObserver(function (entries) {
    canvasPixels = devicePixels(entries[entries.length - 1]);
    fitCanvas();
}).observe(Module.canvas, { box: 'device-pixel-content-box' });

// Browser.requestFullscreen drops the promise of the browser's request, so a
// request the browser refuses (the page not focused, say) is an uncaught
// error. It is caught here, and the page left as it was, as a desktop that
// refuses full screen leaves the window.
var glutRequestFullscreen = Browser.requestFullscreen;
Browser.requestFullscreen = function (lockPointer, resizeCanvas) {
    var request = Element.prototype.requestFullscreen;
    Element.prototype.requestFullscreen = function () {
        var container = this;
        return request.call(container).catch(function () {
            container.parentNode.insertBefore(Module.canvas, container);
            container.remove();
        });
    };
    try {
        glutRequestFullscreen(lockPointer, resizeCanvas);
    } finally {
        Element.prototype.requestFullscreen = request;
    }
};

// Without WebGL the program would go on as if it had a window, and fail at
// its first drawing call with a page error and status 1, as if it had been
// ended. It stops where the window is made, and the page says why.
var glutCreateContext = Browser.createContext;
Browser.createContext = function (canvas, useWebGL, setInModule, attributes) {
    var context = glutCreateContext(canvas, useWebGL, setInModule, attributes);
    if (!context && useWebGL) {
        ABORT = true;
        if (Module.onNoWebGL) Module.onNoWebGL();
        throw 'unwind';
    }
    return context;
};
