/*
 * Works out by geometry alone what colour a ray shows when it meets a cube of side 1 centred on
 * the origin. castRay turns the ray into the cube's frame and clips it against the three pairs of
 * face planes; the pair it enters last picks the colour. wholePixel compares castRay's answers at
 * a pixel's centre and corners.
 */
#include "cube_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

struct Vec3 {
    double x, y, z;
};

constexpr double pi = 3.14159265358979323846;

Vec3 rotateX(const Vec3& v, double degrees)
{
    double c = std::cos(degrees * pi / 180.0);
    double s = std::sin(degrees * pi / 180.0);
    return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}

Vec3 rotateY(const Vec3& v, double degrees)
{
    double c = std::cos(degrees * pi / 180.0);
    double s = std::sin(degrees * pi / 180.0);
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

// The model turns by yrot about Y and then by xrot about X; undoing that
// brings a world-space ray into the cube's own frame.
Vec3 toCube(const Vec3& v, double xrot, double yrot)
{
    // The turn about X came last, so it is undone first; the two do not commute.
    return rotateY(rotateX(v, -xrot), -yrot);
}

}  // namespace

Rgb castRay(double px, double py, int width, int height, double xrot, double yrot)
{
    const double halfHeight = std::tan(22.5 * pi / 180.0);
    const double aspect = static_cast<double>(width) / height;
    Vec3 direction{(2.0 * px / width - 1.0) * halfHeight * aspect,
                   (2.0 * py / height - 1.0) * halfHeight, -1.0};
    Vec3 o = toCube({0.0, 0.0, 3.0}, xrot, yrot);
    Vec3 d = toCube(direction, xrot, yrot);
    const std::array<double, 3> origin{o.x, o.y, o.z};
    const std::array<double, 3> dir{d.x, d.y, d.z};

    double nearest = -1e300;
    double farthest = 1e300;
    int entryAxis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to these planes would divide by zero: it misses if it starts outside
        // them, and otherwise they set no limit.
        if (dir[axis] == 0.0) {
            if (std::fabs(origin[axis]) > 0.5) {
                return background;
            }
            continue;
        }
        double t1 = (-0.5 - origin[axis]) / dir[axis];
        double t2 = (0.5 - origin[axis]) / dir[axis];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        // The ray is in the cube only after entering all three pairs, so the latest entry is the
        // face seen. Unturned, the centre ray enters Z at 2.5 and leaves at 3.5, which gives red.
        if (t1 > nearest) {
            nearest = t1;
            entryAxis = axis;
        }
        farthest = std::min(farthest, t2);
    }
    if (nearest > farthest || farthest < 0.0) {
        return background;
    }
    // Faces across X are green, across Y blue, across Z red.
    const std::array<Rgb, 3> faceColours{green, blue, red};
    return faceColours[static_cast<std::size_t>(entryAxis)];
}

bool wholePixel(int column, int row, int width, int height, double xrot, double yrot, Rgb& colour)
{
    const double px = column + 0.5;
    const double py = height - row - 0.5;
    colour = castRay(px, py, width, height, xrot, yrot);
    const std::array<std::array<double, 2>, 4> corners{
        {{-0.5, -0.5}, {-0.5, 0.5}, {0.5, -0.5}, {0.5, 0.5}}};
    // `colour` keeps the centre's colour even when a corner differs and the result is false.
    return std::all_of(corners.begin(), corners.end(), [&](const std::array<double, 2>& c) {
        return castRay(px + c[0], py + c[1], width, height, xrot, yrot) == colour;
    });
}
