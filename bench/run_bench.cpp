// A measurement run on the simulated instrument's real clock at a period of
// 1 ms, with every point drawn live on a window back buffer while another
// thread keeps presenting that buffer, as the window does.
//
// For every point k the sampling window should close at k x Period; the run
// clock reading that ended it is kept, and its lateness reported as median,
// 99th percentile and maximum (targets: p99 <= 50 us). The conversions per
// point are set against the number the simulator's conversion time allows in
// one period (target: >= 95 %). The same run without live drawing is the
// comparison, and so are the same runs with the run's journal written to
// the disk (the writer thread beside the sampling), which must not change
// the figures beyond the noise.

#include "acquisition/measurement_run.h"
#include "acquisition/run_journal.h"
#include "display/graph_view.h"
#include "model/current_program.h"
#include "platform/qt/qt_surface.h"
#include "simulator/simulated_instrument.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvanex;

constexpr int Width = 1200;
constexpr int Height = 800;
constexpr double Period = 0.001;

struct NoMessages : MessageService {
    void ShowMessage(int) override {}
};

// The window's part of the run: the real graph view on a back buffer.
class WindowLike final : public RunHost, public GraphHost {
public:
    explicit WindowLike(Document& doc) : doc_(doc), graph_(doc, *this) {
        buffer_.Resize(Width, Height);
        graph_.State().System = QtSystemColours();
        graph_.LayoutPlotRect(Width, Height);
        graph_.CreateGraphTools();
    }
    BackBuffer& Buffer() { return buffer_; }
    int Plotted() const { return plotted_; }

    // GraphHost
    std::unique_ptr<Surface> AcquireWindowSurface() override { return buffer_.CreateSurface(); }
    void GraphRedrawn() override {}
    // RunHost
    void SetStatusText(int, const std::string& text) override { last_ = text; }
    bool QuerySaveData() override { return true; }
    void SetCaption(const std::string&) override {}
    void SetWaitCursor(bool) override {}
    void RestoreZoom() override {}
    void DrawGraphBase() override { graph_.DrawGraphBase(); }
    void HoldGraphSurface() override {
        held_ = buffer_.CreateSurface();
        graph_.State().FirstPointPending = true;
        held_->SelectPen(graph_.State().Tools.DataPen);
        held_->SetClipRect(graph_.State().PlotRect.ToPixelRect());
    }
    void PlotPoint(double t, double i, double e) override {
        graph_.PlotPoint(*held_, t, i, e);
        ++plotted_;
    }
    void ReleaseGraphSurface() override { held_.reset(); }
    void RepaintNow() override { graph_.RepaintNow(); }
    bool EscapeDown() override { return escape_ && escape_(); }
    void ListenForEscape(std::function<bool()> down) { escape_ = std::move(down); }

private:
    std::function<bool()> escape_;
    Document& doc_;
    BackBuffer buffer_;
    GraphView graph_;
    std::unique_ptr<Surface> held_;
    std::string last_;
    int plotted_ = 0;
};

// Shows the buffer about 60 times a second, as paint events would.
class Presenter {
public:
    explicit Presenter(BackBuffer& buffer) : buffer_(buffer) {
        thread_ = std::thread([this] {
            QImage screen(Width, Height, QImage::Format_RGB32);
            auto last = std::chrono::steady_clock::now();
            while (!stop_.load()) {
                {
                    QPainter p(&screen);
                    buffer_.Present(p, QRect());
                }
                ++frames_;
                const auto now = std::chrono::steady_clock::now();
                if (watching_.load())
                    longestGap_ = std::max(longestGap_.load(),
                                           std::chrono::duration<double>(now - last).count());
                last = now;
                // Escape, as the window's thread hears the key.
                if (escapeAt_.load() > 0 && !escaped_.load() &&
                    std::chrono::duration<double>(now.time_since_epoch()).count() >=
                        escapeAt_.load()) {
                    escapedAt_ = now;
                    escaped_ = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
    }
    ~Presenter() {
        stop_ = true;
        thread_.join();
    }
    int Frames() const { return frames_; }
    // The longest time between two presented frames while watched (s).
    void Watch(bool on) { watching_ = on; }
    double LongestGap() const { return longestGap_; }
    // Presses Escape `after` seconds from now; EscapeDown tells it.
    void PressEscapeAfter(double after) {
        escapeAt_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count() +
            after;
    }
    bool EscapeDown() const { return escaped_; }
    std::chrono::steady_clock::time_point EscapedAt() const { return escapedAt_; }

private:
    BackBuffer& buffer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> frames_{0};
    std::atomic<bool> watching_{false};
    std::atomic<double> longestGap_{0};
    std::atomic<double> escapeAt_{0};
    std::atomic<bool> escaped_{false};
    std::chrono::steady_clock::time_point escapedAt_;
    std::thread thread_;
};

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void RunAtOneMillisecond(benchmark::State& state, sim::CellKind cell, bool live,
                         bool journal = false) {
    sim::SimulatorConfig config;
    config.clock = sim::ClockKind::Real;
    config.cell = cell;
    config.seed = 1;
    config.lock_dir = "/tmp/orvanex-run-bench-" + std::to_string(getpid());
    const double conversionTime = config.conversion_us * 1e-6;

    std::vector<double> lateness;
    double conversions = 0;
    double points = 0;
    int plotted = 0;
    int frames = 0;
    for (auto _ : state) {
        sim::SimulatedInstrument instrument(config);
        NoMessages messages;
        DeviceLink devices(instrument, messages);
        CalibrationTable calibration;
        Document doc;
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set("Linear (-400,400,400);"); // 2 s, 2000 points
        doc.Current.Period = Period;
        WindowLike window(doc);
        Presenter presenter(window.Buffer());
        MeasurementRun run(doc, devices, calibration, window);
        run.RecordTimings(true);
        run.SetLiveDrawPeriod(live ? Period / 2 : 1e9);
        RunJournal kept("/tmp/orvanex-run-bench-journal-" + std::to_string(getpid()));
        if (journal) run.SetJournal(&kept);
        if (!run.Begin()) {
            state.SkipWithError("the simulated instrument could not be claimed");
            return;
        }
        run.Measure();
        run.Finish();
        if (journal && !run.JournalProblem().empty()) {
            state.SkipWithError(run.JournalProblem().c_str());
            return;
        }
        kept.Discard();
        const auto& timings = run.Timings();
        for (std::size_t k = 1; k < timings.size(); ++k) {
            lateness.push_back((timings[k].closedAt - double(k) * Period) * 1e6);
            conversions += double(timings[k].conversions);
            points += 1;
        }
        plotted += window.Plotted();
        frames += presenter.Frames();
    }
    const double allowed = Period / conversionTime;
    state.counters["late_median_us"] = Percentile(lateness, 0.5);
    state.counters["late_p99_us"] = Percentile(lateness, 0.99);
    state.counters["late_max_us"] =
        lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    state.counters["conv_per_point"] = points > 0 ? conversions / points : 0;
    state.counters["conv_allowed"] = allowed;
    state.counters["conv_pct"] = points > 0 ? 100 * conversions / points / allowed : 0;
    state.counters["points_drawn"] = plotted;
    state.counters["frames_shown"] = frames;
}

BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_live, sim::CellKind::Resistor, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_not_drawn, sim::CellKind::Resistor, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_live_journal, sim::CellKind::Resistor, true, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_not_drawn_journal, sim::CellKind::Resistor, false,
                  true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, electrochemical_live, sim::CellKind::Electrochemical, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- the sampling thread's scheduling, against other programs' load --------
//
// The families RunWithScheduling/LOAD_SCHEDULING:
// - quiet: nothing else runs;
// - busy: one busy thread per core inside this process;
// - session: one busy process per core in a session of its own (setsid), as
//   another program or a terminal's command is;
// - cgroup: one busy process per core, each in a cpu cgroup of its own, with
//   this process in one more beside them, as a desktop starts its programs
//   in scopes. Needs a cgroup this user may create groups in: the cpu
//   controller's (first version) or the unified hierarchy's, or the folder
//   named by ORVANEX_BENCH_CGROUP; else the family reports why it is skipped.
// and `raised` (what the program asks for, and whatever this user is granted)
// or `normal`. bench/scheduling.sh runs them as root and as an unprivileged
// user with each grant. The label names the scheduling granted and the user.
// RunWithScheduling/candidate_LOAD_CANDIDATE runs the policies the choice
// was made from, as root.

// One thread per core that never sleeps, at normal priority, for as long as
// it lives: every core busy, as another program's computation makes it.
class BusyCores {
public:
    BusyCores() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned k = 0; k < cores; ++k)
            threads_.emplace_back([this] {
                std::uint64_t spins = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    ++spins;
                spun_ += spins;
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> spun_{0};
    std::vector<std::thread> threads_;
};

bool WriteText(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

// A folder of cpu cgroups for the load and for this process: the unified
// hierarchy's where its cpu controller can be enabled below this process's
// group, else the cpu controller's of the first version. Removed again, with
// this process moved back, when it goes.
class LoadGroups {
public:
    LoadGroups() {
        const std::string parent = parent_ = Parent();
        if (parent.empty()) return;
        base_ = parent + "/orvanex-bench-" + std::to_string(getpid());
        if (mkdir(base_.c_str(), 0755) != 0) {
            why_ = "cannot make a cgroup in " + parent + ": " + std::strerror(errno);
            base_.clear();
            return;
        }
        budget_ = ReadText(parent + "/cpu.rt_runtime_us");
        // A group just removed holds its budget until the kernel lets it go.
        bool budgeted = budget_.empty();
        for (int k = 0; k < 50 && !budgeted; ++k) {
            budgeted = WriteText(base_ + "/cpu.rt_runtime_us", budget_);
            if (!budgeted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!budgeted)
            std::fprintf(stderr, "no real-time budget for %s: %s\n", base_.c_str(),
                         std::strerror(errno));
        if (unified_ && !WriteText(base_ + "/cgroup.subtree_control", "+cpu")) {
            why_ = "the cpu controller cannot be enabled in " + base_;
            return;
        }
        self_ = Make("self");
        if (self_.empty()) return;
        selfBefore_ = Own();
        if (!WriteText(self_ + "/cgroup.procs", std::to_string(getpid()))) {
            why_ = "this process cannot be moved into " + self_;
            self_.clear();
        }
    }
    ~LoadGroups() {
        // Back where it was, or, for a user who may not go there, into the
        // folder the groups were made in, so that they can go.
        if (!self_.empty() && !WriteText(selfBefore_ + "/cgroup.procs", std::to_string(getpid())))
            WriteText(parent_ + "/cgroup.procs", std::to_string(getpid()));
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            rmdir(it->c_str());
        if (!base_.empty()) rmdir(base_.c_str());
    }
    bool Ready() const { return !self_.empty(); }
    const std::string& Why() const { return why_; }
    // A new group for one busy process; its cgroup.procs file.
    std::string Make(const std::string& name) {
        const std::string dir = base_ + "/" + name;
        if (mkdir(dir.c_str(), 0755) != 0) {
            why_ = "cannot make " + dir + ": " + std::strerror(errno);
            return {};
        }
        made_.push_back(dir);
        // Kernels that budget real-time time per group give a new group
        // none: this process's gets the whole of its parent's, as on kernels
        // without such budgets.
        if (name == "self" && !budget_.empty() && !WriteText(dir + "/cpu.rt_runtime_us", budget_))
            std::fprintf(stderr, "no real-time budget for %s: %s\n", dir.c_str(),
                         std::strerror(errno));
        return dir;
    }

private:
    std::string Parent() {
        if (const char* given = getenv("ORVANEX_BENCH_CGROUP"); given && *given) {
            unified_ = access((std::string(given) + "/cgroup.subtree_control").c_str(), F_OK) == 0;
            return given;
        }
        const std::string v1 = "/sys/fs/cgroup/cpu";
        if (access((v1 + "/cpu.shares").c_str(), W_OK) == 0) return v1 + Path("cpu");
        for (const char* unified : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
            const std::string controllers = ReadText(std::string(unified) + "/cgroup.controllers");
            if (controllers.find("cpu") == std::string::npos) continue;
            unified_ = true;
            return unified + Path("");
        }
        why_ = "no cpu cgroup controller this user may write to";
        return {};
    }
    // This process's group in the hierarchy with `controller` ("" for the
    // unified one), from /proc/self/cgroup.
    static std::string Path(const std::string& controller) {
        std::ifstream groups("/proc/self/cgroup");
        for (std::string line; std::getline(groups, line);) {
            const std::size_t first = line.find(':'), second = line.find(':', first + 1);
            if (second == std::string::npos) continue;
            const std::string list = "," + line.substr(first + 1, second - first - 1) + ",";
            if (controller.empty() ? list == ",,"
                                   : list.find("," + controller + ",") != std::string::npos) {
                std::string path = line.substr(second + 1);
                return path == "/" ? "" : path;
            }
        }
        return {};
    }
    std::string Own() const {
        return unified_ ? "/sys/fs/cgroup" + Path("") : "/sys/fs/cgroup/cpu" + Path("cpu");
    }
    bool unified_ = false;
    std::string parent_, base_, self_, selfBefore_, why_, budget_;
    std::vector<std::string> made_;
};

// One busy process per core, each in a session of its own and, given a
// group folder, in a cgroup of its own. Killed when it goes.
class BusyProcesses {
public:
    explicit BusyProcesses(LoadGroups* groups) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned k = 0; k < cores; ++k) {
            std::string procs;
            if (groups) {
                const std::string dir = groups->Make("load" + std::to_string(k));
                if (dir.empty()) return;
                procs = dir + "/cgroup.procs";
            }
            // Only system calls after the fork: this process has threads.
            const pid_t child = fork();
            if (child == 0) {
                setsid();
                if (!procs.empty()) {
                    const int fd = open(procs.c_str(), O_WRONLY);
                    if (fd >= 0) {
                        (void)!write(fd, "0", 1);
                        close(fd);
                    }
                }
                for (;;) {
                }
            }
            if (child > 0) children_.push_back(child);
        }
        // Time for the load balancer to spread them.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~BusyProcesses() {
        for (pid_t child : children_)
            kill(child, SIGKILL);
        for (pid_t child : children_)
            waitpid(child, nullptr, 0);
    }

private:
    std::vector<pid_t> children_;
};

enum class Load { Quiet, Inside, Session, Cgroup };

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double oneMinute = 0;
    in >> oneMinute;
    return oneMinute;
}

// The live-drawn resistor run of RunAtOneMillisecond under `load`, its
// sampling thread raised as the program raises it or left at normal
// priority. late_over_1ms counts the windows more than 1 ms late;
// repaint_gap_ms is the longest time between two frames the window's thread
// presented while the run measured; escape_ms how long after Escape went
// down (1.8 s into the run, as the window's thread hears it) the run ended.
enum class Candidate { Program, Normal, Nice, Autogroup, RoundRobin, RoundRobinYield, Deadline };

// The kernel's struct sched_attr (first version).
struct SchedAttr {
    std::uint32_t size = 48, policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0, deadline = 0, period = 0;
};

// The scheduling a candidate gives the sampling thread, as the program's
// raiser would return it; `label` names it.
SamplingPriority RaiseAs(Candidate c, std::string& label) {
    SamplingPriority got;
    got.scheduling = SamplingScheduling::Normal;
    SchedAttr attr;
    attr.flags = 1; // reset on fork
    switch (c) {
    case Candidate::Program:
        got = RaiseSamplingPriority();
        label = got.Describe();
        return got;
    case Candidate::Normal:
        label = "normal priority";
        return got;
    case Candidate::Nice:
    case Candidate::Autogroup:
        attr.nice = -20;
        label = c == Candidate::Nice ? "nice -20" : "nice -20, autogroup nice -20";
        break;
    case Candidate::RoundRobin:
    case Candidate::RoundRobinYield:
        attr.policy = 2;
        attr.priority = 10;
        label = c == Candidate::RoundRobin ? "SCHED_RR 10, no yield" : "SCHED_RR 10, 6 % yield";
        if (c == Candidate::RoundRobinYield) got.yieldShare = 0.06;
        break;
    case Candidate::Deadline:
        attr.policy = 6;
        attr.flags = 0;
        attr.runtime = 900000;
        attr.deadline = attr.period = 1000000;
        label = "SCHED_DEADLINE 0.9 of 1 ms";
        break;
    }
    if (syscall(SYS_sched_setattr, 0, &attr, 0u) != 0) {
        label = std::string("refused: ") + std::strerror(errno);
        return got;
    }
    if (c == Candidate::Autogroup && !WriteText("/proc/self/autogroup", "-20"))
        label += " (refused)";
    got.scheduling =
        attr.policy == 0 ? SamplingScheduling::RaisedNice : SamplingScheduling::RealTime;
    got.changed = true;
    return got;
}

void RunWithScheduling(benchmark::State& state, Load load, Candidate candidate) {
    sim::SimulatorConfig config;
    config.clock = sim::ClockKind::Real;
    config.cell = sim::CellKind::Resistor;
    config.seed = 1;
    config.lock_dir = "/tmp/orvanex-run-bench-" + std::to_string(getpid());
    const double conversionTime = config.conversion_us * 1e-6;

    std::vector<double> lateness;
    double conversions = 0;
    double points = 0;
    double gap = 0;
    double escape = 0;
    std::string granted;
    for (auto _ : state) {
        std::unique_ptr<LoadGroups> groups;
        if (load == Load::Cgroup) {
            groups = std::make_unique<LoadGroups>();
            if (!groups->Ready()) {
                state.SkipWithError(groups->Why().c_str());
                return;
            }
        }
        sim::SimulatedInstrument instrument(config);
        NoMessages messages;
        DeviceLink devices(instrument, messages);
        CalibrationTable calibration;
        Document doc;
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set("Linear (-400,400,400);"); // 2 s, 2000 points
        doc.Current.Period = Period;
        WindowLike window(doc);
        Presenter presenter(window.Buffer());
        window.ListenForEscape([&presenter] { return presenter.EscapeDown(); });
        MeasurementRun run(doc, devices, calibration, window);
        run.RecordTimings(true);
        run.SetLiveDrawPeriod(Period / 2);
        std::string label;
        if (candidate != Candidate::Program)
            run.SetPriorityRaiser([candidate, &label] { return RaiseAs(candidate, label); });
        if (!run.Begin()) {
            state.SkipWithError("the simulated instrument could not be claimed");
            return;
        }
        {
            std::unique_ptr<BusyCores> inside =
                load == Load::Inside ? std::make_unique<BusyCores>() : nullptr;
            std::unique_ptr<BusyProcesses> others =
                load == Load::Session || load == Load::Cgroup
                    ? std::make_unique<BusyProcesses>(groups.get())
                    : nullptr;
            presenter.Watch(true);
            presenter.PressEscapeAfter(1.8);
            run.Measure();
            const auto ended = std::chrono::steady_clock::now();
            presenter.Watch(false);
            gap = std::max(gap, presenter.LongestGap());
            if (presenter.EscapeDown())
                escape = std::max(
                    escape, std::chrono::duration<double>(ended - presenter.EscapedAt()).count());
        }
        run.Finish();
        if (candidate == Candidate::Autogroup) WriteText("/proc/self/autogroup", "0");
        granted = candidate == Candidate::Program ? run.Priority().Describe() : label;
        const auto& timings = run.Timings();
        for (std::size_t k = 1; k < timings.size(); ++k) {
            if (!(timings[k].closedAt > 0)) break;
            lateness.push_back((timings[k].closedAt - double(k) * Period) * 1e6);
            conversions += double(timings[k].conversions);
            points += 1;
        }
    }
    const double allowed = Period / conversionTime;
    state.SetLabel(granted + ", uid " + std::to_string(getuid()));
    state.counters["late_median_us"] = Percentile(lateness, 0.5);
    state.counters["late_p99_us"] = Percentile(lateness, 0.99);
    state.counters["late_max_us"] =
        lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    state.counters["late_over_1ms"] =
        double(std::count_if(lateness.begin(), lateness.end(), [](double l) { return l > 1000; }));
    state.counters["conv_per_point"] = points > 0 ? conversions / points : 0;
    state.counters["conv_allowed"] = allowed;
    state.counters["conv_pct"] = points > 0 ? 100 * conversions / points / allowed : 0;
    state.counters["repaint_gap_ms"] = gap * 1e3;
    state.counters["escape_ms"] = escape * 1e3;
    state.counters["loadavg_1m"] = LoadAverage();
}

#define ORVANEX_SCHEDULING(name, load, candidate)                                                  \
    BENCHMARK_CAPTURE(RunWithScheduling, name, load, candidate)                                    \
        ->Iterations(1)                                                                            \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()
ORVANEX_SCHEDULING(quiet_raised, Load::Quiet, Candidate::Program);
ORVANEX_SCHEDULING(quiet_normal, Load::Quiet, Candidate::Normal);
ORVANEX_SCHEDULING(busy_raised, Load::Inside, Candidate::Program);
ORVANEX_SCHEDULING(busy_normal, Load::Inside, Candidate::Normal);
ORVANEX_SCHEDULING(session_raised, Load::Session, Candidate::Program);
ORVANEX_SCHEDULING(session_normal, Load::Session, Candidate::Normal);
ORVANEX_SCHEDULING(cgroup_raised, Load::Cgroup, Candidate::Program);
ORVANEX_SCHEDULING(cgroup_normal, Load::Cgroup, Candidate::Normal);
// The candidates the program's choice was made from (docs/sampling-scheduling.md).
#define ORVANEX_CANDIDATES(load, name)                                                             \
    ORVANEX_SCHEDULING(name##_nice, load, Candidate::Nice);                                        \
    ORVANEX_SCHEDULING(name##_autogroup, load, Candidate::Autogroup);                              \
    ORVANEX_SCHEDULING(name##_rr, load, Candidate::RoundRobin);                                    \
    ORVANEX_SCHEDULING(name##_rr_yield, load, Candidate::RoundRobinYield);                         \
    ORVANEX_SCHEDULING(name##_deadline, load, Candidate::Deadline)
ORVANEX_CANDIDATES(Load::Session, candidate_session);
ORVANEX_CANDIDATES(Load::Cgroup, candidate_cgroup);
#undef ORVANEX_CANDIDATES
#undef ORVANEX_SCHEDULING

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless told otherwise: the benchmark needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
