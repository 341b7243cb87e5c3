// The real-time service on a private system bus: root and an unprivileged
// user get SCHED_RR through it (the user only where polkit grants it), and a
// missing service, a service that never answers and a missing bus each give
// a reason within the timeout.

#include "acquisition/realtime_kit.h"
#include "tests/acquisition/realtime_kit_probe.h"
#include "tests/support/private_system_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-login.h>

namespace orvanex {
namespace {

using namespace std::chrono_literals;
using testing::AskForNice;
using testing::AskForRealtime;
using ::testing::HasSubstr;
using testing::InChild;
using testing::PrivateSystemBus;
using testing::PrivateSystemBusOptions;
using ::testing::StartsWith;
using testing::SystemBusAddressScope;

// What rtkit grants by default (rtkit-daemon --help of Debian's 0.13).
constexpr int kMaxPriority = 20;
constexpr int kMinNice = -15;
constexpr long long kRttimeMax = 200000;

// polkit's defaults allow real time only to a user of a local desktop
// session; the user of these tests has none, so a rule grants it.
constexpr const char* kGrantNobody = R"(polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "nobody")
        return polkit.Result.YES;
});
)";

// One bus for a suite when the program runs whole (ctest runs each case in a
// process of its own): starting polkitd takes a while.
class BusSuite : public ::testing::Test {
protected:
    static void StartBus(std::unique_ptr<PrivateSystemBus>& bus,
                         const PrivateSystemBusOptions& options) {
        if (PrivateSystemBus::Unavailable(options).empty())
            bus = std::make_unique<PrivateSystemBus>(options);
    }
    void UseBus(const std::unique_ptr<PrivateSystemBus>& bus,
                const PrivateSystemBusOptions& options) {
        if (const std::string why = PrivateSystemBus::Unavailable(options); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(bus && bus->Started()) << (bus ? bus->Error() : "no bus");
        scope_ = std::make_unique<SystemBusAddressScope>(bus->Address());
    }
    std::unique_ptr<SystemBusAddressScope> scope_;
};

class StockPolkit : public BusSuite {
protected:
    static void SetUpTestSuite() { StartBus(bus, {}); }
    static void TearDownTestSuite() { bus.reset(); }
    void SetUp() override { UseBus(bus, {}); }
    static std::unique_ptr<PrivateSystemBus> bus;
};
std::unique_ptr<PrivateSystemBus> StockPolkit::bus;

PrivateSystemBusOptions Granting() {
    PrivateSystemBusOptions options;
    options.polkitRules = kGrantNobody;
    return options;
}

class GrantingPolkit : public BusSuite {
protected:
    static void SetUpTestSuite() { StartBus(bus, Granting()); }
    static void TearDownTestSuite() { bus.reset(); }
    void SetUp() override { UseBus(bus, Granting()); }
    static std::unique_ptr<PrivateSystemBus> bus;
};
std::unique_ptr<PrivateSystemBus> GrantingPolkit::bus;

TEST_F(StockPolkit, ReadsThePackagesLimits) {
    std::string why;
    const std::optional<RealtimeKitLimits> limits = QueryRealtimeKit(why, testing::kServiceTimeout);
    ASSERT_TRUE(limits) << why;
    EXPECT_EQ(limits->maxRealtimePriority, kMaxPriority);
    EXPECT_EQ(limits->minNiceLevel, kMinNice);
    EXPECT_EQ(limits->rttimeUsecMax, kRttimeMax);
    EXPECT_EQ(why, "");
}

// Root needs no grant from polkit; a priority above the service's maximum is
// asked at the maximum (the service refuses more), and RLIMIT_RTTIME is set
// as it requires, half of it soft.
TEST_F(StockPolkit, RootThreadGetsRoundRobinAtThePriorityAskedUpToTheMaximum) {
    const struct {
        int asked, granted;
    } cases[] = {{5, 5}, {kMaxPriority, kMaxPriority}, {99, kMaxPriority}};
    for (const auto& c : cases) {
        const std::string expected = "granted " + std::to_string(c.granted) +
                                     ": policy RR reset-on-fork priority " +
                                     std::to_string(c.granted) + ", RLIMIT_RTTIME 100000/200000";
        EXPECT_EQ(InChild([&] { return AskForRealtime(c.asked); }, false), expected)
            << "asked " << c.asked << "\n"
            << bus->Log();
    }
}

TEST_F(StockPolkit, AnRttimeLimitAlreadyLowerIsKept) {
    const std::string got = InChild(
        [] {
            const rlimit lower{50000, 80000};
            if (setrlimit(RLIMIT_RTTIME, &lower) != 0) return std::string("setrlimit failed");
            return AskForRealtime(3);
        },
        false);
    EXPECT_EQ(got, "granted 3: policy RR reset-on-fork priority 3, RLIMIT_RTTIME 50000/80000")
        << bus->Log();
}

// A user outside a desktop session (a cron job, a login over ssh) is refused
// by polkit's defaults, and told so; the thread stays as it was.
TEST_F(StockPolkit, UnprivilegedUserWithoutSessionIsRefusedWithTheReason) {
    // polkitd asks the machine's logind which session a process is in; a
    // child of a test started from a login session is in that one.
    char* session = nullptr;
    if (sd_pid_get_session(0, &session) >= 0) {
        const std::string name = session;
        free(session);
        GTEST_SKIP() << "the test runs in the login session " << name
                     << ", whose polkit defaults apply";
    }
    const std::string got = InChild([] { return AskForRealtime(5); }, true);
    EXPECT_THAT(
        got,
        StartsWith(
            "refused: the real-time service refused: org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_THAT(got, HasSubstr("polkit rule"));
    EXPECT_THAT(got, HasSubstr("; policy OTHER priority 0"));
    const std::string nice = InChild([] { return AskForNice(-10); }, true);
    EXPECT_THAT(
        nice,
        StartsWith(
            "refused: the real-time service refused: org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_THAT(nice, HasSubstr("; nice 0"));
}

TEST_F(GrantingPolkit, UnprivilegedUserGetsRoundRobinWhenPolkitGrantsIt) {
    EXPECT_EQ(InChild([] { return AskForRealtime(10); }, true),
              "granted 10: policy RR reset-on-fork priority 10, RLIMIT_RTTIME 100000/200000")
        << bus->Log();
}

// The nice value asked is clamped to the service's minimum, which it grants.
TEST_F(GrantingPolkit, UnprivilegedUserGetsTheMinimumNiceForMore) {
    EXPECT_EQ(InChild([] { return AskForNice(-20); }, true),
              "granted: nice " + std::to_string(kMinNice))
        << bus->Log();
}

// As a program the user starts gets it: exec'd through setpriv, with the
// bus's address in its environment.
TEST_F(GrantingPolkit, AProgramStartedAsTheUserGetsRoundRobin) {
    std::string why;
    const std::string ask = bus->CopyForUser(REALTIME_KIT_ASK, why);
    ASSERT_NE(ask, "") << why;
    const PrivateSystemBus::Outcome got =
        bus->RunAsUser({ask, "rr", "7"}, 30s, {"HOME=" + bus->UserDirectory()});
    EXPECT_EQ(got.output,
              "granted 7: policy RR reset-on-fork priority 7, RLIMIT_RTTIME 100000/200000\n")
        << bus->Log();
    EXPECT_EQ(got.status, 0);
    EXPECT_FALSE(got.timedOut);
}

// Each request against a bus where the service is missing or silent: which
// call, and what it returned.
struct Attempt {
    const char* name;
    std::function<std::string(std::chrono::milliseconds)> run;
};

std::vector<Attempt> Attempts() {
    return {
        {"QueryRealtimeKit",
         [](std::chrono::milliseconds timeout) {
             std::string why;
             const bool got = QueryRealtimeKit(why, timeout).has_value();
             return (got ? "read " : "") + why;
         }},
        {"RealtimeKitMakeRealtime",
         [](std::chrono::milliseconds timeout) {
             std::string why;
             const int got = RealtimeKitMakeRealtime(gettid(), 5, why, timeout);
             return (got ? "granted " : "") + why;
         }},
        {"RealtimeKitMakeHighPriority",
         [](std::chrono::milliseconds timeout) {
             std::string why;
             const bool got = RealtimeKitMakeHighPriority(gettid(), -5, why, timeout);
             return (got ? "granted " : "") + why;
         }},
    };
}

// Runs every attempt with `timeout` in a child (so that nothing of this
// process is raised), each expected to give `why` and to come back well
// within a generous bound: a hang, not a speed, is what is caught here.
void ExpectEveryAttempt(std::chrono::milliseconds timeout,
                        const ::testing::Matcher<std::string>& why) {
    for (const Attempt& attempt : Attempts()) {
        const auto start = std::chrono::steady_clock::now();
        const std::string got = InChild([&] { return attempt.run(timeout); }, false, timeout + 20s);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_THAT(got, why) << attempt.name;
        EXPECT_LT(took, timeout + 10s) << attempt.name;
    }
}

PrivateSystemBusOptions WithoutService() {
    PrivateSystemBusOptions options;
    options.realtimeKit = false;
    return options;
}

class NoService : public BusSuite {
protected:
    void SetUp() override {
        if (const std::string why = PrivateSystemBus::Unavailable(WithoutService()); !why.empty())
            GTEST_SKIP() << why;
        bus_ = std::make_unique<PrivateSystemBus>(WithoutService());
        UseBus(bus_, WithoutService());
    }
    std::unique_ptr<PrivateSystemBus> bus_;
};

TEST_F(NoService, NothingOwnsTheNameAndEveryCallSaysSo) {
    ExpectEveryAttempt(2s,
                       StartsWith("the real-time service is not running (nothing owns "
                                  "org.freedesktop.RealtimeKit1 on the system bus at unix:path="));
}

// A process owns the service's name and never reads a call: each request
// gives up at its timeout.
TEST_F(NoService, ASilentOwnerOfTheNameIsGivenUpAtTheTimeout) {
    std::string why;
    ASSERT_TRUE(bus_->HoldName("org.freedesktop.RealtimeKit1", why)) << why << "\n" << bus_->Log();
    ExpectEveryAttempt(300ms, "the real-time service did not answer within 300 ms");
}

// Needs no root: the bus's socket is missing, or it accepts and never
// speaks (the handshake never ends).
TEST(RealtimeKitWithoutBus, AMissingSocketIsNoSystemBus) {
    SystemBusAddressScope scope("unix:path=/nonexistent/orvanex/system_bus_socket");
    ExpectEveryAttempt(2s, "no system bus: unix:path=/nonexistent/orvanex/system_bus_socket: "
                           "No such file or directory");
}

TEST(RealtimeKitWithoutBus, ABusThatNeverAnswersTheHandshakeIsGivenUpAtTheTimeout) {
    std::string dir = (std::filesystem::temp_directory_path() / "orvanex-mute-bus-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::string path = dir + "/socket";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    {
        SystemBusAddressScope scope("unix:path=" + path);
        ExpectEveryAttempt(300ms,
                           "the system bus at unix:path=" + path + " did not answer within 300 ms");
    }
    close(listener);
    std::filesystem::remove_all(dir);
}

TEST(RealtimeKitWithoutBus, NoThreadOrNoPriorityAsksNothing) {
    std::string why;
    EXPECT_EQ(RealtimeKitMakeRealtime(0, 5, why, 1s), 0);
    EXPECT_EQ(why, "no thread to raise (thread id 0)");
    EXPECT_EQ(RealtimeKitMakeRealtime(gettid(), 0, why, 1s), 0);
    EXPECT_EQ(why, "no real-time priority asked (priority 0)");
    EXPECT_FALSE(RealtimeKitMakeHighPriority(-1, -5, why, 1s));
    EXPECT_EQ(why, "no thread to raise (thread id -1)");
}

} // namespace
} // namespace orvanex
