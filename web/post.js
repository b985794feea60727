// Appended to the web build's JavaScript (--post-js), inside the module's
// scope. It mends what Emscripten's GLUT and runtime do unlike a desktop's,
// seen in Emscripten 3.1.6 (Debian 12) and 3.1.69 (Debian 13). Each mend
// first checks that the part of Emscripten it replaces is still as it was,
// and otherwise says so on the page (Module.webLayerFaults), which the
// browser tests check: an upgrade that changes them fails loudly.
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
                typeof quit_ === 'function' && typeof ABORT === 'boolean');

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
