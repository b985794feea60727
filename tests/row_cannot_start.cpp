// Every test of a program linked with this one reports itself skipped, with
// the reason, where the row of the session it runs on cannot start on this
// machine (tumblecube-x-server's start said so): a row that cannot start is
// no verdict on the program.
#include <gtest/gtest.h>

#include <string>

#include "server_folder.h"

namespace {

class RowThatCannotStart : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (const std::string why = whyTheRowCannotStart(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

// Registered as the program starts, before main runs the tests.
[[maybe_unused]] ::testing::Environment* const skipsEveryTest =
    ::testing::AddGlobalTestEnvironment(new RowThatCannotStart);

}  // namespace
