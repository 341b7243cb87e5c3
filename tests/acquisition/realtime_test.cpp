// The sampling thread's scheduling: what the system grants, that threads it
// starts stay normal, that it is put back, and the way down when the rights
// are missing.

#include "acquisition/realtime.h"
#include "tests/acquisition/scheduling_rights.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvanex {
namespace {

using ::testing::HasSubstr;
using testing::ThreadScheduling;

// Locked memory of this process in kB (VmLck).
long LockedKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(SamplingPriority, IsRaisedForTheCallingThreadOnlyAndPutBack) {
    const std::string before = ThreadScheduling();
    SamplingPriority got = RaiseSamplingPriority();
    if (!got.Raised()) {
        RestoreSamplingPriority(got);
        GTEST_SKIP() << "this process may not raise a thread: " << got.refused;
    }
    const std::string raised = ThreadScheduling();
    std::string started;
    std::thread([&] { started = ThreadScheduling(); }).join();
    const long locked = LockedKb();
    RestoreSamplingPriority(got);

    EXPECT_EQ(raised, "policy 0 nice -20");
    EXPECT_EQ(got.refused, "");
    EXPECT_EQ(started, "policy 0 nice 0") << "a thread it starts is not raised";
    EXPECT_EQ(ThreadScheduling(), before);
    if (got.memoryLocked) {
#ifndef __SANITIZE_ADDRESS__
        // Under the address sanitizer the kernel counts none of the pages
        // locked on fault (its shadow is mapped without reserve).
        EXPECT_GT(locked, 0);
#endif
        EXPECT_EQ(LockedKb(), 0) << "unlocked again";
    }
    EXPECT_EQ(NormalPriorityNotice(got), "");
}

TEST(SamplingPriority, WithoutTheRightsTheThreadStaysNormalAndTheUserIsToldWhy) {
    const std::string child = testing::WithoutSchedulingRights([] {
        SamplingPriority got = RaiseSamplingPriority();
        const std::string during = ThreadScheduling();
        RestoreSamplingPriority(got);
        return got.Describe() + "|" + during + "|" + ThreadScheduling() + "|" + got.refused + "|" +
               got.memoryRefused + "|" + NormalPriorityNotice(got);
    });
    EXPECT_THAT(child, HasSubstr("normal priority|policy 0 nice 0|policy 0 nice 0|"));
    EXPECT_THAT(child, HasSubstr("|nice -20: Operation not permitted|memory not locked: the "
                                 "locked-memory limit is 64 kB|"));
    EXPECT_THAT(child, HasSubstr("The measurement ran at normal priority"));
    EXPECT_THAT(child, HasSubstr("(nice -20: Operation not permitted)"));
}

} // namespace
} // namespace orvanex
