/*
 * Table-driven checks of PeerMayControl: each PeerCase pairs a peer's credentials and an optional
 * control group with the expected verdict, and one parameterized test runs every case against a
 * service user of 1000.
 */
#include <gtest/gtest.h>

#include "core/service/control_socket.h"

namespace {

struct PeerCase {
    const char* name;
    PeerCredentials peer;
    std::optional<gid_t> controlGroup;
    bool allowed;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

class PeerMayControlTest : public ::testing::TestWithParam<PeerCase> {};

// The service runs as user 1000; its control group, where the folder grants one, is 500.
TEST_P(PeerMayControlTest, OnlyTheServiceUserRootAndTheControlGroup) {
    const PeerCase& c = GetParam();
    EXPECT_EQ(PeerMayControl(c.peer, 1000, c.controlGroup), c.allowed);
}

// The private-folder case shows that, with no control group given, a peer whose groups include 500
// is still refused.
INSTANTIATE_TEST_SUITE_P(
    Peers, PeerMayControlTest,
    ::testing::Values(PeerCase{"the service's user", {1000, 1000, {}}, std::nullopt, true},
                      PeerCase{"root", {0, 0, {}}, std::nullopt, true},
                      PeerCase{"another user, private folder", {1001, 500, {500}}, std::nullopt, false},
                      PeerCase{"another user, not in the group", {1001, 1001, {20, 27}}, 500, false},
                      PeerCase{"primary group is the control group", {1001, 500, {}}, 500, true},
                      PeerCase{"supplementary member of the group", {1001, 1001, {20, 500}}, 500, true}));

}  // namespace
