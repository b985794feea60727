// The viewer's view state as the program starts, before any callback has
// run: read by the tests' main before the first test sets it.
#pragma once

struct ViewState {
    float xrot = 0.0f;
    float yrot = 0.0f;
    float xdiff = 0.0f;
    float ydiff = 0.0f;
    bool mouseDown = false;
    bool fullscreen = false;
};

const ViewState& viewStateAtStart();
