/*
 * Turns the running test's name into a file name, writes the frame there through Frame::savePng
 * and prints the outcome.
 */
#include "failure_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

void keepForInspection(const Frame& frame, const std::string& suffix)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "frame";
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        // Names of parameterized tests contain slashes, which would be taken for folders:
        // Turns/Facing.Case/x becomes Turns_Facing.Case_x.
        return (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.') ? c : '_';
    });
    const char* dir = std::getenv("TUMBLECUBE_FRAME_DIR");
    std::string path = std::string(dir != nullptr ? dir : ".") + "/" + name + suffix + ".png";
    if (frame.savePng(path)) {
        std::printf("frame kept for inspection: %s\n", path.c_str());
    } else {
        std::printf("could not write the frame to %s\n", path.c_str());
    }
}
