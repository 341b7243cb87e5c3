// Overlays' alignment: the step edges of a measurement as its run followed
// the steps (a step ended on its potential ends early) or as planned, and
// the shift that lays an overlay's edge on the current measurement's.

#include "model/current_program.h"
#include "model/overlays.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

MethodRecord Record(const char* program) {
    MethodRecord r;
    r.ProgramText.Set(program);
    r.Period = RoundToReal6(0.1);
    r.PotentialMinText.Set("-1");
    r.PotentialMaxText.Set("1 V");
    return r;
}

// The schedule of `r`, each point's potential from `e`.
Points Measured(const MethodRecord& r, double (*e)(double)) {
    Points p;
    BuildSchedule(r.ProgramText.str(), r.Period, 1e-9, p);
    for (MeasuredPoint& q : p)
        q.Potential = e(q.Time);
    return p;
}

TEST(Overlays, StepEdgesAsRunAndAsPlanned) {
    const MethodRecord r = Record("LEVEL(100,1); UNTIL(>0.5); LEVEL(-100,1); OPEN(1);");
    // Planned: the first step's full second, then another.
    std::vector<double> planned = StepEdgeTimes(r, {});
    ASSERT_EQ(planned.size(), 2u);
    EXPECT_NEAR(planned[0], 1.0, 1e-9);
    EXPECT_NEAR(planned[1], 2.0, 1e-9);
    // Measured: the point of 0.5 s reaches 0.5 V and ends the step; the
    // next begins at 0.6 s.
    Points p = Measured(r, [](double t) { return t; });
    const std::vector<double> ran = StepEdgeTimes(r, p);
    ASSERT_GE(ran.size(), 2u);
    EXPECT_NEAR(ran[0], 0.6, 1e-9);
    EXPECT_NEAR(ran[1], 1.6, 1e-9);
}

TEST(Overlays, ShiftLaysTheChosenEdgeOnTheMeasurements) {
    Document doc;
    ResetToDefaults(doc);
    doc.Current = Record("OPEN(0.5); LEVEL(100,2);");
    doc.Data = Measured(doc.Current, [](double) { return 0.0; });
    const MethodRecord theirs = Record("OPEN(1.5); LEVEL(100,2); OPEN(1);");
    const Overlay o = MakeOverlay("/data/run 7.orx", theirs,
                                  Measured(theirs, [](double) { return 0.0; }), OverlayPalette[0]);
    EXPECT_EQ(o.name, "run 7.orx");
    EXPECT_EQ(OverlayShift(doc, o), 0.0); // at t = 0
    doc.OverlayAlignEdge = 1;
    ASSERT_TRUE(OverlayShift(doc, o));
    EXPECT_NEAR(*OverlayShift(doc, o), 0.5 - 1.5, 1e-9);
    doc.OverlayAlignEdge = 2; // the measurement has one edge only
    EXPECT_FALSE(OverlayShift(doc, o));
}

TEST(Overlays, EachGetsAColourNoOtherHas) {
    Document doc;
    EXPECT_EQ(NextOverlayColour(doc), OverlayPalette[0]);
    doc.Overlays.push_back(MakeOverlay("a.orx", {}, {}, OverlayPalette[0]));
    doc.Overlays.push_back(MakeOverlay("b.orx", {}, {}, OverlayPalette[2]));
    EXPECT_EQ(NextOverlayColour(doc), OverlayPalette[1]);
    doc.Overlays.erase(doc.Overlays.begin());
    EXPECT_EQ(NextOverlayColour(doc), OverlayPalette[0]);
    for (Colour c : OverlayPalette) {
        EXPECT_NE(c, doc.Config.Graph.DataLineColour);
        EXPECT_NE(c, doc.Config.Graph.ProgramLineColour);
        EXPECT_NE(c, doc.Config.Graph.BackgroundColour);
    }
}

} // namespace
} // namespace orvanex
