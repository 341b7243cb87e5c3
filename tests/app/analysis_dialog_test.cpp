// The analysis in the window on the scripted host: the Work menu's item, its
// tables and their copy, Sand's estimate typed in, the graph's marks turned
// on and off, and the detail line under the Ctrl+click slope.

#include "app/analysis_dialog.h"
#include "app/ids.h"
#include "model/current_program.h"
#include "platform/status_fields.h"
#include "tests/app/window_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanex {
namespace {

using testing::WindowFixture;

class AnalysisWindow : public ::testing::Test {
protected:
    void SetUp() override { f.Start(); }
    void TearDown() override { EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front(); }

    // A reversible couple's curve to its transition at 2 s under 100 nA for
    // 3 s, then -100 nA, through 1 Mohm: a transition and an edge.
    void Measure() {
        Document& doc = f.Doc();
        doc.Current.ProgramText.Set("LEVEL(100,3); LEVEL(-100,1);");
        doc.Current.Period = RoundToReal6(0.01);
        ParseAxes(doc);
        CompileProgram(doc);
        BuildSchedule(doc.Current.ProgramText.str(), doc.Current.Period, doc.CurrentAxis.UnitFactor,
                      doc.Data);
        for (MeasuredPoint& p : doc.Data) {
            const double t = p.Time + 0.005;
            const double e =
                t >= 2 ? 1.0
                       : 0.2 + 0.025693 * std::log(std::sqrt(t) / (std::sqrt(2.0) - std::sqrt(t)));
            p.Potential = (t < 3 ? e : 1.0) + p.Current * 1e6;
        }
        f.window->RepaintNow();
    }

    void Analyse(std::function<void(ScriptedDialog&)> script) {
        f.ui.OnDialog(AnalysisResource, std::move(script));
        f.ui.Command(ids::CmdAnalysis, CommandSource::Menu);
    }

    WindowFixture f;
};

TEST_F(AnalysisWindow, TheTablesShowWhatWasFoundAndCopyWithTabs) {
    EXPECT_EQ(f.ui.MenuItemText(ids::CmdAnalysis), "&Analysis");
    Measure();
    Analyse([](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Analysis");
        const std::string shown = d.Text(101);
        EXPECT_EQ(shown.rfind("Transition times\nStep", 0), 0u) << shown;
        EXPECT_NE(shown.find("\n1     100 nA   0         1.99"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Ohmic drops\nEdge [s]"), std::string::npos) << shown;
        EXPECT_FALSE(d.IsChecked(107));
        d.Press(108);
        d.Press(2);
    });
    const std::string copied = f.ui.Clipboard();
    EXPECT_EQ(copied.rfind("Transition times\nStep\tCurrent\tFrom [s]\t", 0), 0u) << copied;
    EXPECT_NE(copied.find("\n1\t100 nA\t0\t1.99"), std::string::npos) << copied;
    // The drop of 200 nA through 1 Mohm.
    EXPECT_NE(copied.find("\n3\t100 nA\t-100 nA\t-200 mV\t1e+06\t3 + 4\t\n"), std::string::npos)
        << copied;
}

TEST_F(AnalysisWindow, SandsEstimateIsCheckedAsTypedAndKeptOnOkOnly) {
    Measure();
    Analyse([](ScriptedDialog& d) {
        d.Type(102, "1");
        EXPECT_NE(d.Text(106).find("needs n and the area"), std::string::npos);
        d.Type(103, "0.01");
        d.Type(104, "1");
        EXPECT_EQ(d.Text(106), "");
        EXPECT_NE(d.Text(101).find("D [cm\xC2\xB2/s]"), std::string::npos) << d.Text(101);
        d.Type(105, "1e-5"); // both C and D: which one is meant?
        EXPECT_NE(d.Text(106).find("with one of"), std::string::npos);
        EXPECT_EQ(d.Text(101).find("D [cm"), std::string::npos);
        d.Press(1); // refused with the problem
        EXPECT_FALSE(d.Ended());
        d.Type(104, "");
        EXPECT_NE(d.Text(101).find("C [mmol/L]"), std::string::npos);
        d.Press(1);
        EXPECT_TRUE(d.Ended());
    });
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_NE(f.ui.MessageBoxes()[0].request.text.find("with one of"), std::string::npos);
    const SandInput& s = f.Doc().Analysis.sand;
    EXPECT_TRUE(s.given);
    EXPECT_FALSE(s.concentrationGiven);
    EXPECT_DOUBLE_EQ(s.diffusion, 1e-5);
    // Shown again as it was kept; Cancel keeps it too, whatever was typed.
    Analyse([](ScriptedDialog& d) {
        EXPECT_EQ(d.Text(102), "1");
        EXPECT_EQ(d.Text(103), "0.01");
        EXPECT_EQ(d.Text(104), "");
        EXPECT_EQ(d.Text(105), "1e-05");
        d.Type(102, "");
        d.Press(2);
    });
    EXPECT_TRUE(f.Doc().Analysis.sand.given);
}

TEST_F(AnalysisWindow, MarksRedrawTheGraphOnlyWhenTurnedOnOrOff) {
    Measure();
    const int before = f.ui.WindowSurfacesAcquired();
    Analyse([](ScriptedDialog& d) {
        d.Click(107);
        d.Press(1);
    });
    EXPECT_TRUE(f.Doc().Analysis.marks);
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), before + 1);
    Analyse([](ScriptedDialog& d) {
        EXPECT_TRUE(d.IsChecked(107));
        d.Press(1);
    });
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), before + 1);
}

TEST_F(AnalysisWindow, WithoutPointsItSaysSoAndCopiesNothing) {
    Analyse([](ScriptedDialog& d) {
        EXPECT_EQ(d.Text(101), "No measured points: run a measurement or open a data file.\n");
        EXPECT_FALSE(d.Find(108)->enabled);
        d.Press(1);
    });
    EXPECT_EQ(f.ui.Clipboard(), "");
}

TEST_F(AnalysisWindow, TheSlopeFitsDetailLineFollowsItsText) {
    f.Doc().Data = {{1, 0, 0.100}, {2, 0, 0.111}, {3, 0, 0.120}, {4, 0, 0.131}};
    f.window->RepaintNow();
    f.ui.Mouse({MouseEvent::LeftDown, 112, 272, true}); // the first point
    EXPECT_EQ(f.ui.StatusDetail(ids::FieldLastReadout), "");
    f.ui.CursorKey({KeyEvent::Right, true});
    EXPECT_EQ(f.ui.StatusDetail(ids::FieldLastReadout),
              "No standard error through two points   R\xC2\xB2 1.00000   N 2");
    f.ui.CursorKey({KeyEvent::Right, true});
    f.ui.CursorKey({KeyEvent::Right, true});
    EXPECT_EQ(f.ui.StatusText(ids::FieldLastReadout), "10.20 mV/s   115.5 mV   2.50 s");
    // Residuals -0.2, 0.6, -0.6, 0.2 mV about 10.2 mV/s: SE (0.4 / 5)^1/2.
    EXPECT_EQ(f.ui.StatusDetail(ids::FieldLastReadout),
              "Standard error 0.28 mV/s   R\xC2\xB2 0.99846   N 4");
    // A new read-out, or a redraw, takes it with the slope.
    f.window->RepaintNow();
    EXPECT_EQ(f.ui.StatusDetail(ids::FieldLastReadout), "");
}

} // namespace
} // namespace orvanex
