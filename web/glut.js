// The page's half of the browser's GLUT (glut.cpp holds the program's
// callbacks), appended to the page's JavaScript (--post-js). It listens to
// the page through the DOM's documented events (the frames the browser
// draws, the mouse, fingers, keys, the canvas's size, the WebGL context lost
// and given back, full screen) and calls glut.cpp's exported entry points.
// The page's own part is told through the hooks it sets on Module:
// beforeFrame, onNoWebGL, onContextLost and onContextRestored.
var glutPage = (function () {
    var canvas = Module.canvas;
    var ended = false;     // the program has called exit()
    var lost = false;      // the WebGL context is lost
    var pointer = [0, 0];  // where the pointer was last, in CSS pixels of the canvas
    var buttons = [];      // mouse buttons pressed on the canvas, not yet released
    var fingers = new Map();  // the touches on the canvas, by pointer id, and the button each is
    var measured = null;   // the canvas's box in device pixels, where the browser gives it
    var observer = null;

    // A call of the program's. Its exit() ends there, in the middle of the
    // call: the page's part ends with it (end(), below) and what exit()
    // throws to stop the program is no error of the page's.
    function program(call) {
        if (ended) return undefined;
        try {
            return call();
        } catch (error) {
            if (!ended) throw error;
            return undefined;
        }
    }

    function frame() {
        if (ended) return;
        requestAnimationFrame(frame);
        if (Module.beforeFrame) Module.beforeFrame();
        program(function () { _glutPageFrame(lost ? 0 : 1); });
    }

    function at(event) {
        var box = canvas.getBoundingClientRect();
        pointer = [Math.floor(event.clientX - box.left), Math.floor(event.clientY - box.top)];
    }

    function button(number, down) {
        program(function () { _glutPageButton(number, down, pointer[0], pointer[1]); });
    }

    function motion() {
        program(function () { _glutPageMotion(pointer[0], pointer[1]); });
    }

    // The mouse: a press on the canvas holds its button until it is released
    // anywhere, and the pointer's moves meanwhile are the program's, as a
    // desktop's window grabs the pointer while a button is down.
    // A button pressed again without its release seen (released outside the
    // browser's window, say) is released first.
    function onMouseDown(event) {
        // No text selected, nothing dragged.
        event.preventDefault();
        at(event);
        var held = buttons.indexOf(event.button);
        if (held >= 0) {
            buttons.splice(held, 1);
            button(event.button, 0);
        }
        buttons.push(event.button);
        button(event.button, 1);
    }

    function onMouseUp(event) {
        var held = buttons.indexOf(event.button);
        if (held < 0) return;
        buttons.splice(held, 1);
        at(event);
        button(event.button, 0);
    }

    // A move tells which buttons are down (MouseEvent.buttons): one held
    // here but up there was released where the page did not hear it.
    var buttonBits = [1, 4, 2, 8, 16];

    function onMouseMove(event) {
        if (buttons.length === 0) return;
        at(event);
        buttons.slice().forEach(function (number) {
            if (number < buttonBits.length && !(event.buttons & buttonBits[number])) {
                buttons.splice(buttons.indexOf(number), 1);
                button(number, 0);
            }
        });
        if (buttons.length > 0) motion();
    }

    // Fingers, as pointer events: the first finger on the canvas is the left
    // button, any finger after it another button, which ends a drag as on
    // the desktop. A finger ends however it leaves: lifted on the canvas or
    // off it, or cancelled by the browser (a system gesture). Its events
    // are heard on the window, wherever the browser sends them. A touch
    // that the browser makes its first (primary) finds no finger down: any
    // still held were never seen to leave, and are lifted first.
    var leftButton = 0;
    var otherButton = 2;

    function onFingerDown(event) {
        if (event.pointerType !== 'touch') return;
        // No mouse events made up from the touch.
        event.preventDefault();
        if (event.isPrimary) fingers.forEach(function (_, id) { lift(id); });
        var number = fingers.size === 0 ? leftButton : otherButton;
        fingers.set(event.pointerId, number);
        at(event);
        button(number, 1);
    }

    function onFingerMove(event) {
        if (fingers.get(event.pointerId) !== leftButton) return;
        at(event);
        motion();
    }

    function lift(id) {
        var number = fingers.get(id);
        fingers.delete(id);
        button(number, 0);
    }

    function onFingerUp(event) {
        if (!fingers.has(event.pointerId)) return;
        at(event);
        lift(event.pointerId);
    }

    // Keys: GLUT's characters and special keys, as a desktop's GLUT gives
    // them. A character typed with Ctrl, Alt or Meta is the browser's
    // shortcut, and not given. Only the keys the program acts on, F1 with any
    // modifier and Escape, are kept from the browser, and only while the
    // program is there to take them.
    var specialKeys = {
        F1: 1, F2: 2, F3: 3, F4: 4, F5: 5, F6: 6, F7: 7, F8: 8, F9: 9, F10: 10, F11: 11, F12: 12,
        ArrowLeft: 100, ArrowUp: 101, ArrowRight: 102, ArrowDown: 103, PageUp: 104, PageDown: 105,
        Home: 106, End: 107, Insert: 108,
    };
    var namedCharacters = { Escape: 27, Enter: 13, Tab: 9, Backspace: 8, Delete: 127 };

    function character(event) {
        if (event.ctrlKey || event.altKey || event.metaKey) return undefined;
        if (event.key in namedCharacters) return namedCharacters[event.key];
        if (event.key.length === 1 && event.key.charCodeAt(0) < 256) return event.key.charCodeAt(0);
        return undefined;
    }

    function onKeyDown(event) {
        if (ended || typeof event.key !== 'string') return;
        var special = specialKeys[event.key];
        var code = special === undefined ? character(event) : special;
        if (code === undefined) return;
        var taken = program(function () {
            return _glutPageKey(code, special === undefined ? 0 : 1, pointer[0], pointer[1]);
        });
        var kept = event.key === 'F1' || code === 27 && special === undefined;
        if (kept && (taken || ended)) event.preventDefault();
    }

    // The drawing buffer follows the canvas's box in device pixels, as the
    // stylesheet places it (500 x 500 at (50, 50), the largest square on a
    // phone, the screen in full screen), through a zoom or a move to another
    // screen too; the program is told each new size before its next frame.
    function fit() {
        if (ended) return;
        var box = canvas.getBoundingClientRect();
        var pixels = measured ||
                     [Math.round(box.width * devicePixelRatio), Math.round(box.height * devicePixelRatio)];
        if (canvas.width !== pixels[0]) canvas.width = pixels[0];
        if (canvas.height !== pixels[1]) canvas.height = pixels[1];
        _glutPageResized(canvas.width, canvas.height);
    }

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

    // A change of the ratio alone may change no box; the buffer is measured anew.
    function watchPixelRatio() {
        matchMedia('(resolution: ' + devicePixelRatio + 'dppx)').addEventListener('change', function () {
            measured = null;
            fit();
            watchPixelRatio();
        }, { once: true });
    }

    function watchSize() {
        observer = new ResizeObserver(function (entries) {
            measured = devicePixels(entries[entries.length - 1]);
            fit();
        });
        try {
            observer.observe(canvas, { box: 'device-pixel-content-box' });
        } catch (error) {
            observer.observe(canvas);
        }
        watchPixelRatio();
    }

    // A lost context is given back only if the page says it wants it
    // (preventDefault); nothing is drawn meanwhile, and then the GL state is
    // made again and the window drawn, as the program had reached it.
    function onContextLost(event) {
        event.preventDefault();
        if (ended) return;
        lost = true;
        if (Module.onContextLost) Module.onContextLost();
    }

    function onContextRestored() {
        if (ended) return;
        lost = false;
        _glutPageContextRestored();
        if (Module.onContextRestored) Module.onContextRestored();
    }

    // The program's exit() ends the runtime, which tells the page's part
    // (Module.onExit): this half ends first.
    var pageOnExit = Module.onExit;
    Module.onExit = function (status) {
        end();
        if (pageOnExit) pageOnExit(status);
    };

    // Once the program has ended, nothing of it is called again, and its
    // last frame stays, scaled if need be.
    function end() {
        ended = true;
        if (observer) observer.disconnect();
    }

    return {
        start: function () {
            canvas.addEventListener('mousedown', onMouseDown);
            // Heard on the window first, before anything on the page's way.
            window.addEventListener('mouseup', onMouseUp, true);
            window.addEventListener('mousemove', onMouseMove, true);
            canvas.addEventListener('pointerdown', onFingerDown);
            window.addEventListener('pointermove', onFingerMove, true);
            window.addEventListener('pointerup', onFingerUp, true);
            window.addEventListener('pointercancel', onFingerUp, true);
            window.addEventListener('keydown', onKeyDown, true);
            canvas.addEventListener('webglcontextlost', onContextLost);
            canvas.addEventListener('webglcontextrestored', onContextRestored);
            watchSize();
            fit();
            requestAnimationFrame(frame);
        },
        // A full screen the browser refuses (the page not focused, say)
        // leaves the page as it was, as a desktop that refuses leaves the
        // window.
        fullScreen: function (on) {
            var asked;
            if (on && !document.fullscreenElement) asked = canvas.requestFullscreen();
            if (!on && document.fullscreenElement === canvas) asked = document.exitFullscreen();
            if (asked) asked.catch(function () {});
        },
        noWebGL: function () {
            if (Module.onNoWebGL) Module.onNoWebGL();
        },
    };
})();
