// The gestures through the real Qt window: mouse events in client pixels
// with Ctrl as it was at the click, the double click as Qt reports it, the
// arrows, a drag released outside the window, and the back buffer's pixels
// after a cross or a band drawn twice.

#include "app/ids.h"
#include "app/main_window.h"
#include "platform/qt/qt_framework.h"
#include "platform/status_fields.h"
#include "tests/app/window_fixture.h"
#include "tests/display/sample_trace.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

class QtGestures : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = testing::FreshDirectory("qt-gestures");
        ui_ = std::make_unique<qt::QtFramework>();
        window_ =
            std::make_unique<MainWindow>(*ui_, driver_, StartupFiles{dir + "/orvanex.ini", dir});
        ui_->Attach(window_.get());
        window_->SetUp();
        bool painted = false;
        ui_->OnFirstPaint([&] { painted = true; });
        ui_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_->Frame()));
        for (int i = 0; i < 100 && !painted; ++i)
            QTest::qWait(10);
        ASSERT_TRUE(painted);
        window_->Doc().Data = sample::RampTrace(2000, 16.0);
        window_->RepaintNow();
        area_ = ui_->Frame()->centralWidget();
    }
    void TearDown() override {
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
    }
    const PlotRectangle& Plot() { return window_->Graph().State().PlotRect; }
    QPoint PixelOf(int index) {
        const MeasuredPoint& p = window_->Doc().Data[std::size_t(index)];
        const GraphViewState& v = window_->Graph().State();
        return {MapX(v, window_->Doc(), p.Time, p.Current),
                MapPotential(v, window_->Doc(), p.Potential)};
    }
    std::string Field(int id) { return ui_->StatusText(id); }
    QImage Picture() { return ui_->BackBufferPicture(); }

    RecordingDriver driver_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
    QWidget* area_ = nullptr;
};

TEST_F(QtGestures, ACrossDrawnTwiceLeavesEveryPixelAsItWas) {
    const QImage before = Picture();
    // In the middle, and near the frame's corner where the clip cuts it.
    for (int index : {1000, 3}) {
        SCOPED_TRACE(index);
        const QPoint at = PixelOf(index);
        QTest::mouseClick(area_, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_NE(Field(ids::FieldIndex), "");
        EXPECT_NE(Picture(), before);
        // Ctrl held at the click: the second cross lands on the same point.
        QTest::mouseClick(area_, Qt::LeftButton, Qt::ControlModifier, at);
        EXPECT_TRUE(window_->Graph().State().SecondCrossShown);
        EXPECT_EQ(Picture(), before);
        // A plain click takes both away again.
        QTest::mouseClick(area_, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseClick(area_, Qt::LeftButton, Qt::ControlModifier, PixelOf(index + 500));
        EXPECT_NE(Field(ids::FieldLastReadout).find(" mV/s   "), std::string::npos);
        QTest::mouseClick(area_, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseClick(area_, Qt::LeftButton, Qt::ControlModifier, at);
        EXPECT_EQ(Picture(), before);
    }
}

TEST_F(QtGestures, ABandDrawnTwiceLeavesEveryPixelAsItWas) {
    const QImage before = Picture();
    const QPoint anchor(Plot().Left + 100, Plot().Top + 80);
    QTest::mousePress(area_, Qt::RightButton, Qt::NoModifier, anchor);
    QTest::mouseMove(area_, anchor + QPoint(300, 200));
    EXPECT_NE(Picture(), before);
    QTest::mouseMove(area_, QPoint(Plot().Right + 40, Plot().Bottom + 15)); // clamped
    EXPECT_NE(Picture(), before);
    QTest::mouseMove(area_, anchor);
    EXPECT_EQ(Picture(), before);
    QTest::mouseRelease(area_, Qt::RightButton, Qt::NoModifier, anchor);
    EXPECT_FALSE(window_->Zoom().ZoomActive);
    EXPECT_EQ(Picture(), before);
}

TEST_F(QtGestures, ZoomThenTheDoubleClickAsQtReportsItRestores) {
    const QImage before = Picture();
    const std::string timeMax = window_->Doc().Current.TimeMaxText.str();
    const QPoint from(Plot().Left + 100, Plot().Top + 80), to(Plot().Left + 400, Plot().Top + 300);
    QTest::mousePress(area_, Qt::RightButton, Qt::NoModifier, from);
    QTest::mouseMove(area_, to);
    QTest::mouseRelease(area_, Qt::RightButton, Qt::NoModifier, to);
    ASSERT_TRUE(window_->Zoom().ZoomActive);
    EXPECT_NE(window_->Doc().Current.TimeMaxText.str(), timeMax);
    EXPECT_NE(Picture(), before);
    // Its first click is a click (a cross), the second the double click.
    QTest::mouseDClick(area_, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(window_->Zoom().ZoomActive);
    EXPECT_EQ(window_->Doc().Current.TimeMaxText.str(), timeMax);
    EXPECT_EQ(Field(ids::FieldTime), "");
    EXPECT_EQ(Picture(), before);
}

TEST_F(QtGestures, ADragReleasedOutsideTheWindowZoomsToTheFrameEdge) {
    // The press grabs the mouse: the release outside still comes to the
    // client area, and the band stops at the frame.
    const QPoint from(Plot().Left + 100, Plot().Top + 80);
    const QPoint outside(area_->width() + 50, area_->height() + 50);
    QTest::mousePress(area_, Qt::RightButton, Qt::NoModifier, from);
    QTest::mouseMove(area_, outside);
    QTest::mouseRelease(area_, Qt::RightButton, Qt::NoModifier, outside);
    EXPECT_TRUE(window_->Zoom().ZoomActive);
    EXPECT_EQ(window_->Doc().Current.TimeMaxText.str(), "16.00 s");
    EXPECT_EQ(window_->Doc().Current.PotentialMinText.str(), "-500.0");
}

TEST_F(QtGestures, TheArrowsStepTheReadOut) {
    QTest::mouseClick(area_, Qt::LeftButton, Qt::NoModifier, PixelOf(1000));
    const int first = std::stoi(Field(ids::FieldIndex));
    QTest::keyClick(ui_->Frame(), Qt::Key_Right);
    EXPECT_EQ(Field(ids::FieldIndex), std::to_string(first + 1));
    QTest::keyClick(ui_->Frame(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(ui_->Frame(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Field(ids::FieldIndex), std::to_string(first + 3));
    EXPECT_NE(Field(ids::FieldLastReadout).find(" mV/s   "), std::string::npos);
    // Also while a push button has the focus.
    ui_->StripWidget(ids::CmdOpen)->setFocus();
    QTest::keyClick(ui_->StripWidget(ids::CmdOpen), Qt::Key_Left);
    EXPECT_EQ(Field(ids::FieldIndex), std::to_string(first));
    EXPECT_TRUE(ui_->StripWidget(ids::CmdOpen)->hasFocus());
}

// A change of size redraws the graph and takes the crosses away; the arrows
// go on from the point the cross was on, without another click.
TEST_F(QtGestures, AfterAResizeTheArrowsGoOnFromTheCross) {
    QTest::mouseClick(area_, Qt::LeftButton, Qt::NoModifier, PixelOf(1000));
    const int first = std::stoi(Field(ids::FieldIndex));
    const PlotRectangle before = Plot();
    ui_->Frame()->resize(ui_->Frame()->width() - 150, ui_->Frame()->height() - 100);
    for (int i = 0; i < 200 && Plot().Right == before.Right; ++i)
        QTest::qWait(10);
    ASSERT_NE(Plot().Right, before.Right);
    QTest::qWait(50);
    QTest::keyClick(ui_->Frame(), Qt::Key_Right);
    EXPECT_EQ(Field(ids::FieldIndex), std::to_string(first + 1));
    const QPoint at = PixelOf(first + 1);
    EXPECT_TRUE(window_->Graph().State().FirstCrossShown);
    EXPECT_EQ(window_->Graph().State().FirstCross, (PixelPoint{at.x(), at.y()}));
}

} // namespace
} // namespace orvanex
