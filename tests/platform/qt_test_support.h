#pragma once
// For tests that drive Qt widgets: one QApplication for the test program,
// and a way to act on a modal dialog once it is up without blocking.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvanex::testing {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "orvanex-test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

// Registers the environment once per test program (include in one file).
#define ORVANEX_QT_TEST_ENVIRONMENT                                                                \
    static ::testing::Environment* const orvanexQtEnvironment =                                    \
        ::testing::AddGlobalTestEnvironment(new ::orvanex::testing::QtEnvironment)

// Calls `act` with the modal widget as soon as one is active (for example a
// dialog about to be run by exec). If none shows within `watchdogMs`, or
// `act` left it open, it is closed so that a failing test never hangs.
inline void WhenModal(std::function<void(QWidget*)> act, int watchdogMs = 3000) {
    // Owned by the application, so a timer a test leaves behind goes with it.
    auto* timer = new QTimer(qApp);
    auto elapsed = std::make_shared<int>(0);
    auto acted = std::make_shared<bool>(false);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        *elapsed += 10;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !*acted) {
            *acted = true;
            act(modal);
            return;
        }
        if (*elapsed >= watchdogMs || (*acted && !modal)) {
            if (modal) {
                ADD_FAILURE() << "a modal window was left open: "
                              << modal->windowTitle().toStdString();
                modal->close();
                return; // try again on the next tick
            }
            if (!*acted) ADD_FAILURE() << "no modal window appeared";
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace orvanex::testing
