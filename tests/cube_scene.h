// The cube as the viewer should show it: the colour seen through any point
// of a window, for a view turned by yrot about Y and then by xrot about X.
// The in-process tests check Mesa's frames against it, and the end-to-end
// tests tell from it which angles a frame of the window shows.
#pragma once

#include "frame.h"

// The colour seen along the ray through a point of the window (pixels from
// the bottom left), from an eye at (0, 0, 3) with a 45-degree vertical view.
Rgb castRay(double px, double py, int width, int height, double xrot, double yrot);

// Whether the pixel at `column`, `row` (from the top) lies wholly on one face
// or wholly on the background, so that any renderer shows it in that colour;
// if so, the colour.
bool wholePixel(int column, int row, int width, int height, double xrot, double yrot, Rgb& colour);
