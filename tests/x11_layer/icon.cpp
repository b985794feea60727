// An icon of one pixel in the layer's form, for the layer's tests, which
// never map a window.
#include <cstddef>

extern const unsigned long tumblecubeIcon[] = {1, 1, 0xff000000};
extern const std::size_t tumblecubeIconLength = sizeof tumblecubeIcon / sizeof tumblecubeIcon[0];
