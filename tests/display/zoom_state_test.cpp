// Saving and restoring the axis texts around zooms.

#include "display/zoom_state.h"
#include "model/current_program.h"
#include "model/units.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

// All six arguments have the same type, so a swapped pair still compiles: the order is minimum
// then maximum, for time, potential and current. The axes of a document keep their old ranges
// until ParseAxes runs.
void SetTexts(MethodRecord& r, const char* t0, const char* t1, const char* p0, const char* p1,
              const char* c0, const char* c1) {
    r.TimeMinText.Set(t0);
    r.TimeMaxText.Set(t1);
    r.PotentialMinText.Set(p0);
    r.PotentialMaxText.Set(p1);
    r.CurrentMinText.Set(c0);
    r.CurrentMaxText.Set(c1);
}

// Each test starts with texts, axes and compiled program that agree, and with a zoom state that
// holds nothing saved.
class ZoomTest : public ::testing::Test {
protected:
    ZoomTest() {
        ResetToDefaults(doc);
        // Parsing reads the texts that the reset has just written, so it has to come second.
        ParseAxes(doc);
        CompileProgram(doc);
    }

    // What a zoom does to the record: save, then new texts, then parse.
    void Zoom(const char* t0, const char* t1, const char* p0, const char* p1, const char* c0,
              const char* c1) {
        // Saving has to come before the new texts, or the zoomed texts would become the ones to go
        // back to.
        SaveZoomBase(zoom, doc.Current);
        SetTexts(doc.Current, t0, t1, p0, p1, c0, c1);
        ParseAxes(doc);
    }

    Document doc;
    ZoomState zoom;
};

TEST_F(ZoomTest, RestoreAfterTwoZoomsReturnsTheTextsFromBeforeTheFirst) {
    const MethodRecord before = doc.Current;
    const AxisRange time = doc.TimeAxis, potential = doc.PotentialAxis, current = doc.CurrentAxis;

    Zoom("2.0", "10.0 s", "-100", "200 mV", "-250", "250 nA");
    ASSERT_TRUE(zoom.ZoomActive);
    // Shows that the first zoom really moved an axis; otherwise the comparisons after the restore
    // would prove nothing.
    ASSERT_NE(doc.PotentialAxis, potential);
    // This saves again while a zoom is active. The saved texts must stay those of the first zoom,
    // or the restore would end at 2.0 to 10.0 s.
    Zoom("4.0", "6.0 s", "0", "50 mV", "-100", "100 nA");

    EXPECT_TRUE(RestoreZoom(zoom, doc));
    EXPECT_FALSE(zoom.ZoomActive);
    EXPECT_EQ(doc.Current, before);
    EXPECT_EQ(doc.TimeAxis, time);
    EXPECT_EQ(doc.PotentialAxis, potential);
    EXPECT_EQ(doc.CurrentAxis, current);
}

TEST_F(ZoomTest, RestoreWithoutAZoomChangesNothing) {
    // Texts and axes that disagree: a restore must not even re-parse.
    doc.Current.PotentialMaxText.Set("900 mV");
    // A value that matches no text, so a parse during the restore would overwrite it and show up
    // below.
    doc.PotentialAxis.Max = 0.123;
    const Document before = doc;

    EXPECT_FALSE(RestoreZoom(zoom, doc));
    EXPECT_EQ(doc.Current, before.Current);
    EXPECT_EQ(doc.PotentialAxis, before.PotentialAxis);
    EXPECT_EQ(doc.TimeAxis, before.TimeAxis);
    EXPECT_EQ(doc.CurrentAxis, before.CurrentAxis);
    EXPECT_FALSE(zoom.ZoomActive);

    // A second restore after a real one is just as harmless.
    Zoom("1", "2 s", "-1", "1 mV", "-1", "1 nA");
    ASSERT_TRUE(RestoreZoom(zoom, doc));
    const MethodRecord restored = doc.Current;
    EXPECT_FALSE(RestoreZoom(zoom, doc));
    EXPECT_EQ(doc.Current, restored);
}

TEST_F(ZoomTest, RestoreDoesNotCompileTheProgram) {
    const CompiledProgram program = doc.Program;
    Zoom("0", "16 s", "-500", "500 mV", "-5", "5 uA"); // a current axis in another unit
    ASSERT_TRUE(RestoreZoom(zoom, doc));
    EXPECT_EQ(doc.Current.CurrentMaxText.str(), "500 nA");
    ASSERT_EQ(doc.Program.Count, program.Count);
    // The bound is inclusive: a program of Count has one more point than Count, and the last one
    // is compared too.
    for (int i = 0; i <= program.Count; ++i) {
        EXPECT_EQ(doc.Program.Points[i].Time, program.Points[i].Time);
        EXPECT_EQ(doc.Program.Points[i].Value, program.Points[i].Value);
    }
}

TEST_F(ZoomTest, SavedTextsThatDoNotParseLeaveTheirAxisAlone) {
    // A record loaded with an unusable potential axis, then zoomed.
    doc.Current.PotentialMinText.Set("abc");
    Zoom("0", "8 s", "-100", "100 mV", "-500", "500 nA");
    // The range of -100 to 100 mV, since the zoom's own texts do parse. Only the saved minimum is
    // unusable.
    const AxisRange zoomedPotential = doc.PotentialAxis;
    ASSERT_TRUE(RestoreZoom(zoom, doc));
    EXPECT_EQ(doc.Current.PotentialMinText.str(), "abc");
    EXPECT_EQ(doc.PotentialAxis, zoomedPotential);
    // One axis that fails to parse does not hold back the others: time goes from the zoomed 8 s
    // back to 16.
    EXPECT_EQ(doc.TimeAxis.Max, 16.0);
}

TEST_F(ZoomTest, ResetForgetsTheSavedTexts) {
    Zoom("1", "2 s", "-1", "1 mV", "-1", "1 nA");
    ResetZoomState(zoom);
    EXPECT_EQ(zoom, ZoomState{});
    EXPECT_FALSE(RestoreZoom(zoom, doc));
    // The reset drops only what was saved; the zoomed text stays in the record.
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "2 s");
}

} // namespace
} // namespace orvanex
