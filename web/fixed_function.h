// What the page's GLUT (glut.cpp) asks of the layer's OpenGL
// (fixed_function.cpp) when the WebGL context is lost and given back.
#pragma once

// Reads the GL state the program has set up, to be made again.
void fixedFunctionKeepState();

// Makes the kept GL state again in a context given back, and the shader and
// buffer anew on the next draw.
void fixedFunctionMakeStateAgain();
