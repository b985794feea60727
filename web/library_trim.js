// Read by Emscripten as a JavaScript library (--js-library), after its own:
// parts of its Browser object that this page never runs, cut before they are
// written into tumblecube.js, the page's largest file. A part missing here
// stops the build, so that an upgrade that moves them is seen.
(function () {
    var browser = LibraryManager.library.$Browser;
    ['init', 'calculateMouseEvent', 'updateCanvasDimensions'].forEach(function (part) {
        if (typeof browser[part] !== 'function') throw new Error('Emscripten\'s Browser has no ' + part);
    });
    // The image, audio and WebAssembly loaders for files a program preloads,
    // and the pointer lock: this page preloads no file, and GLUT asks for full
    // screen without locking the pointer.
    browser.init = function () {};
    // Replaced by post.js before the program starts.
    browser.calculateMouseEvent = function () {};
    browser.updateCanvasDimensions = function () {};
})();
