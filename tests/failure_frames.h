// What the tests keep of a failure: frames saved as PNGs, named after the
// running test, in the folder TUMBLECUBE_FRAME_DIR names.
#pragma once

#include <string>

#include "frame.h"

void keepForInspection(const Frame& frame, const std::string& suffix = "");
