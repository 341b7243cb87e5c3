#include "platform/qt/qt_stop_signals.h"

#include "platform/qt/qt_framework.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvanex::qt {
namespace {

// The handler only writes the signal's number into a pipe; the window's
// thread reads it from its event loop.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it calls only write(), which is async-signal-safe, and puts errno
// back for the code it interrupted.
extern "C" void OnWindowStopSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = saved;
}

} // namespace

void CloseOnStopSignals(MainFrame& frame) {
    if (signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("orvanex: the stop signals cannot be handled");
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &frame);
    QPointer<MainFrame> target(&frame);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [target] {
        unsigned char numbers[64];
        bool sessionEnds = false;
        for (ssize_t n; (n = ::read(signalPipe[0], numbers, sizeof numbers)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                sessionEnds = sessionEnds || numbers[i] == SIGTERM || numbers[i] == SIGHUP;
        if (!target) return;
        if (sessionEnds) {
            if (WindowClient* client = target->Client()) client->OnSessionEnd();
            // Leaves every event loop, the open dialogs' too, and makes any
            // dialog opened on the way out return at once.
            QCoreApplication::exit(0);
            return;
        }
        if (QApplication::activeModalWidget()) {
            std::fputs("orvanex: a stop signal was ignored: a dialog is open\n", stderr);
            return;
        }
        target->close();
    });
    struct sigaction action {};
    action.sa_handler = OnWindowStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace orvanex::qt
