// "orvanex run" as a user who is not root: the sampling thread gets SCHED_RR
// from the desktop's real-time service (on a private system bus) or from the
// capability, and runs at normal priority, saying so once, when neither
// grants it. The thread's policy is read from /proc while the run measures.

#include "tests/support/private_system_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvanex {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PrivateSystemBus;
using testing::PrivateSystemBusOptions;

constexpr const char* GrantNobody = R"(polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "nobody")
        return polkit.Result.YES;
});
)";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The scheduling policy of each thread of the process whose command line
// holds `mark`, as "pid:policy,policy,..."; empty while there is none.
std::string PoliciesOf(const std::string& mark) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = ReadFile(entry.path() / "cmdline");
        if (cmdline.find(mark) == std::string::npos || cmdline.find("setpriv") == 0) continue;
        std::string policies;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(entry.path() / "task", ec)) {
            // Field 41 of stat, counted after the command name in parentheses.
            const std::string stat = ReadFile(task.path() / "stat");
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string field;
            for (int k = 3; k <= 41 && fields >> field; ++k) {
            }
            policies += (policies.empty() ? "" : ",") + field;
        }
        return name + ":" + policies;
    }
    return {};
}

class RunAsUser : public ::testing::Test {
protected:
    void Start(PrivateSystemBusOptions options) {
        if (const std::string why = PrivateSystemBus::Unavailable(options); !why.empty())
            GTEST_SKIP() << why;
        bus_ = std::make_unique<PrivateSystemBus>(std::move(options));
        ASSERT_TRUE(bus_->Started()) << bus_->Error();
        std::string why;
        program_ = bus_->CopyForUser(ORVANEX_EXECUTABLE, why);
        ASSERT_FALSE(program_.empty()) << why;
        home_ = bus_->UserDirectory();
        std::ofstream(home_ + "/sim.conf") << "clock = real\nlock_dir = " << home_ << "/locks\n";
    }

    // Runs a 2 s program at a 10 ms period; what the sampling thread's
    // process looked like while it ran, and how the run ended.
    struct Seen {
        std::string policies;
        PrivateSystemBus::Outcome outcome;
    };
    Seen Run(const std::string& mark, const std::vector<std::string>& privileges = {}) {
        Seen seen;
        std::atomic<bool> done{false};
        std::vector<std::string> environment = {
            "HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
            "XDG_STATE_HOME=" + home_ + "/state", "XDG_RUNTIME_DIR=" + home_,
            "ORVANEX_SIMULATOR=" + home_ + "/sim.conf"};
        environment.insert(environment.end(), extra_.begin(), extra_.end());
        std::thread run([&] {
            seen.outcome = bus_->RunAsUser({program_, "run", "--program", "LEVEL(100,2);",
                                            "--period=10", "--out", home_ + "/" + mark + ".orx"},
                                           std::chrono::seconds(60), environment, privileges);
            done = true;
        });
        // The policies seen last while some thread was real-time, else the
        // last seen at all.
        while (!done) {
            const std::string now = PoliciesOf(mark + ".orx");
            if (!now.empty() && (seen.policies.find(",2") == std::string::npos &&
                                 seen.policies.find(":2") == std::string::npos))
                seen.policies = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.join();
        return seen;
    }
    bool RealTimeSeen(const Seen& s) const {
        return s.policies.find(":2") != std::string::npos ||
               s.policies.find(",2") != std::string::npos;
    }

    std::unique_ptr<PrivateSystemBus> bus_;
    std::string program_, home_;
    std::vector<std::string> extra_; // more of the user's environment
};

TEST_F(RunAsUser, TheDesktopsServiceGrantsTheSamplingThreadRealTime) {
    PrivateSystemBusOptions options;
    options.polkitRules = GrantNobody;
    Start(options);
    if (IsSkipped() || HasFatalFailure()) return;
    const Seen seen = Run("service");
    EXPECT_EQ(seen.outcome.status, 0) << seen.outcome.output;
    EXPECT_TRUE(RealTimeSeen(seen)) << seen.policies << "\n" << bus_->Log();
    EXPECT_THAT(seen.outcome.output, Not(HasSubstr("normal priority")));
    EXPECT_THAT(seen.outcome.output, HasSubstr("200 of 200 points measured"));
}

TEST_F(RunAsUser, TheCapabilityGrantsItWithoutTheService) {
    PrivateSystemBusOptions options;
    options.realtimeKit = false;
    options.polkit = false;
    Start(options);
    if (IsSkipped() || HasFatalFailure()) return;
    const Seen seen = Run("capability", {"--inh-caps=+sys_nice", "--ambient-caps=+sys_nice"});
    EXPECT_EQ(seen.outcome.status, 0) << seen.outcome.output;
    EXPECT_TRUE(RealTimeSeen(seen)) << seen.policies;
    EXPECT_THAT(seen.outcome.output, Not(HasSubstr("normal priority")));
}

TEST_F(RunAsUser, AFileCapabilityGrantsItUnlessADriverLibraryIsNamed) {
    // As `setcap cap_sys_nice+ep` on the installed program gives it.
    PrivateSystemBusOptions options;
    options.realtimeKit = false;
    options.polkit = false;
    Start(options);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string setcap = "setcap cap_sys_nice+ep '" + program_ + "' 2>&1";
    if (std::system(setcap.c_str()) != 0) GTEST_SKIP() << "setcap is not possible here";
    const Seen granted = Run("filecap");
    EXPECT_EQ(granted.outcome.status, 0) << granted.outcome.output;
    EXPECT_TRUE(RealTimeSeen(granted)) << granted.policies;
    EXPECT_THAT(granted.outcome.output, Not(HasSubstr("normal priority")));

    // The driver library's code would run with the right: it is given up.
    std::string why;
    const std::string driver = bus_->CopyForUser(SIMULATOR_DRIVER, why);
    ASSERT_FALSE(driver.empty()) << why;
    extra_ = {"ORVANEX_DRIVER=" + driver};
    const Seen foreign = Run("filecap-driver");
    EXPECT_EQ(foreign.outcome.status, 0) << foreign.outcome.output;
    EXPECT_FALSE(RealTimeSeen(foreign)) << foreign.policies;
    EXPECT_THAT(foreign.outcome.output,
                HasSubstr("(the right to raise it was given up at start, as a driver library is "
                          "named by ORVANEX_DRIVER; SCHED_RR 10: Operation not permitted;"));
}

TEST_F(RunAsUser, RefusedEverywhereItRunsAtNormalPriorityAndSaysWhyOnce) {
    // polkit's own defaults: a user without a desktop session gets nothing.
    Start({});
    if (IsSkipped() || HasFatalFailure()) return;
    const Seen seen = Run("refused");
    EXPECT_EQ(seen.outcome.status, 0) << seen.outcome.output;
    EXPECT_FALSE(RealTimeSeen(seen)) << seen.policies;
    const std::string line = "orvanex run: warning: The measurement ran at normal priority";
    EXPECT_THAT(seen.outcome.output, HasSubstr(line));
    EXPECT_EQ(seen.outcome.output.find(line), seen.outcome.output.rfind(line)) << "once";
    EXPECT_THAT(seen.outcome.output,
                HasSubstr("SCHED_RR 10: Operation not permitted; the desktop's real-time "
                          "service: the real-time service refused: "
                          "org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_THAT(seen.outcome.output, HasSubstr("200 of 200 points measured"))
        << "the run itself goes on";
}

} // namespace
} // namespace orvanex
