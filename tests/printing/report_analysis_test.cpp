// The analysis's results block of the report on the recording surface: where
// it goes, what it says, what fits, and that without it the page is drawn
// exactly as before.

#include "model/analysis.h"
#include "model/analysis_text.h"
#include "model/current_program.h"
#include "printing/report.h"
#include "tests/support/recording_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanex {
namespace {

constexpr Resolution At300{300, 300};
constexpr int LineHeight = 20;

// Karaoglanoff's curve to a transition at `tau`, then the jump.
double Sand(double t, double tau) {
    if (t >= tau) return 2.0;
    return 0.2 + 0.0257 * std::log(std::sqrt(t) / (std::sqrt(tau) - std::sqrt(t)));
}

// A document measured on `program` (nA, 10 ms), each LEVEL step a Sand
// curve of its own with a transition at 60 % of it, the open circuit at 0.2 V.
Document Measured(const std::string& program) {
    Document doc;
    doc.Current.ProgramText.Set(program);
    doc.Current.Period = 0.01;
    CompileProgram(doc);
    BuildSchedule(program, 0.01, 1e-9, doc.Data);
    const CompiledProgram& nodes = doc.Program;
    for (MeasuredPoint& p : doc.Data) {
        const double t = p.Time + 0.005;
        p.Potential = 0.2;
        for (int h = 1; h + 1 <= nodes.Count; h += 2) {
            const ProgramPoint &start = nodes.Points[std::size_t(h)],
                               &end = nodes.Points[std::size_t(h + 1)];
            if (start.Kind != std::uint8_t(PointKind::Drive) || t < start.Time || t >= end.Time)
                continue;
            const double e = Sand(t - start.Time, 0.6 * (end.Time - start.Time));
            p.Potential = start.Value > 0 ? e : -e;
        }
    }
    return doc;
}

std::vector<RecordedCall> Texts(const Document& doc, Resolution at = At300) {
    RecordingSurface surface{at, 10, LineHeight};
    DrawReport(surface, doc);
    return surface.CallsOf(SurfaceOp::DrawText);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

int Lines(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

const char* const Pulses = "LEVEL(300,3); OPEN(1); LEVEL(-300,3);";

TEST(ReportAnalysis, TheResultsGoUnderTheTextBlockInItsFontAndColour) {
    Document doc = Measured(Pulses);
    doc.Analysis.printResults = true;
    doc.Analysis.sand = {true, true, 1, 0.0707, 1.0, 0};
    doc.Config.Page.FontColour = MakeColour(0, 0, 128);
    const auto texts = Texts(doc);
    ASSERT_EQ(texts.size(), 3u);
    const Analysis analysis = AnalyzeMeasurement(doc.Current, doc.Data);
    ASSERT_EQ(analysis.transitions.size(), 2u);
    EXPECT_TRUE(analysis.transitions[0].found) << analysis.transitions[0].reason;
    const RecordedCall& block = texts[1];
    const RecordedCall& results = texts[2];
    EXPECT_EQ(results.text, "Analysis (n 1, A 0.0707 cm\xC2\xB2, C 1 mmol/L)\r\n" +
                                Joined(AnalysisSummaryLines(analysis, doc.Analysis.sand, 100)));
    EXPECT_EQ(Lines(results.text), 1 + 4); // two transitions, two edges
    // One blank row under the seven of the text block, which keeps them.
    const int rows = Lines(block.text);
    ASSERT_EQ(rows, 7);
    EXPECT_EQ(results.rect, (PixelRect{block.rect.left, block.rect.top + (rows + 1) * LineHeight,
                                       block.rect.right, 1535}));
    EXPECT_EQ(block.state.clip.bottom, block.rect.top + rows * LineHeight);
    EXPECT_EQ(results.state.clip, (PixelRect{block.rect.left, results.rect.top, block.rect.right,
                                             1535})); // inside the frame, above the middle line
    EXPECT_EQ(results.format, block.format);
    EXPECT_EQ(results.state.font, block.state.font);
    EXPECT_EQ(results.state.textColour, MakeColour(0, 0, 128));
    // The text block itself is the one printed without the results.
    doc.Analysis.printResults = false;
    EXPECT_EQ(Texts(doc)[1].text, block.text);
}

// What the upper half has no room for is cut to whole rows, the last saying
// how many more there are; a long description gives up rows for a heading
// and two results; a frame with room for neither gets no block at all.
TEST(ReportAnalysis, TheBlockIsCutToTheRowsThatFit) {
    std::string program;
    for (int i = 0; i < 12; ++i)
        program += i % 2 ? "LEVEL(-300,1); " : "LEVEL(300,1); ";
    Document doc = Measured(program);
    doc.Analysis.printResults = true;
    const std::size_t all =
        AnalysisSummaryLines(AnalyzeMeasurement(doc.Current, doc.Data), {}, 1000).size();
    ASSERT_EQ(all, 12u + 11u);

    struct Case {
        const char* name;
        double frameHeight;
        int descriptionLines; // 0: the default description
        int textRows;         // left to the text block; -1: no results block
        int resultRows;
    } cases[] = {
        {"all fit", 24, 0, 7, 23 + 1},
        // 8 cm: the block from 212 to 590, 18 rows.
        {"cut", 8, 0, 7, 18 - 8},
        {"long description", 8, 30, 18 - 3 - 1, 3},
        // 2 cm: 4 rows, too few for a text row, a blank row and three more.
        {"no room", 2, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = doc;
        d.Config.Page.FrameHeight = c.frameHeight;
        if (c.descriptionLines > 0) {
            std::string description;
            for (int i = 1; i <= c.descriptionLines; ++i)
                description += "Line " + std::to_string(i) + "\r\n";
            d.Current.Description.Set(description);
        }
        const ReportGeometry g = ComputeReportGeometry(d.Config.Page, At300);
        const auto texts = Texts(d);
        if (c.textRows < 0) {
            ASSERT_EQ(texts.size(), 2u);
            d.Analysis.printResults = false;
            EXPECT_EQ(texts[1].state.clip, Texts(d)[1].state.clip);
            continue;
        }
        ASSERT_EQ(texts.size(), 3u);
        const RecordedCall& block = texts[1];
        const RecordedCall& results = texts[2];
        EXPECT_EQ(block.state.clip.bottom, block.rect.top + c.textRows * LineHeight);
        EXPECT_EQ(results.rect.top, block.rect.top + (c.textRows + 1) * LineHeight);
        EXPECT_EQ(Lines(results.text), c.resultRows);
        // Every row drawn lies whole inside the clip, above the middle line.
        EXPECT_LE(results.rect.top + c.resultRows * LineHeight, results.state.clip.bottom);
        EXPECT_LE(results.state.clip.bottom, g.yMid);
        EXPECT_GE(results.state.clip.top, g.yTitle);
        EXPECT_GE(results.state.clip.left, g.L);
        EXPECT_LE(results.state.clip.right, g.R);
        if (c.resultRows < int(all) + 1) {
            const std::string more =
                "... and " + std::to_string(all - (c.resultRows - 2)) + " more";
            EXPECT_NE(results.text.find("\r\n" + more), std::string::npos) << results.text;
        } else {
            EXPECT_EQ(results.text.find("more"), std::string::npos);
        }
    }
}

TEST(ReportAnalysis, WithoutPointsTheBlockSaysSoInOneLine) {
    Document doc;
    doc.Analysis.printResults = true;
    const auto texts = Texts(doc);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2].text, "Analysis\r\nNo measured points\r\n");
    doc.Analysis.sand = {true, false, 2, 0.5, 0, 7.6e-6};
    EXPECT_EQ(Texts(doc)[2].text,
              "Analysis (n 2, A 0.5 cm\xC2\xB2, D 7.6e-06 cm\xC2\xB2/s)\r\nNo measured points\r\n");
}

bool SameCalls(const std::vector<RecordedCall>& a, const std::vector<RecordedCall>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const RecordedCall &x = a[i], &y = b[i];
        if (x.op != y.op || x.from != y.from || x.to != y.to || x.rect != y.rect ||
            x.fillBrush != y.fillBrush || x.text != y.text || x.format != y.format ||
            x.state != y.state)
            return false;
    }
    return true;
}

// Whatever else was asked of the analysis, a report without its results is
// the page of a document that asked nothing: the same calls, one by one.
TEST(ReportAnalysis, OffThePageIsDrawnAsWithoutAnyAnalysis) {
    const Document plain = Measured(Pulses);
    for (const Resolution at : {At300, Resolution{1200, 600}}) {
        RecordingSurface before{at, 10, LineHeight};
        DrawReport(before, plain);
        Document asked = plain;
        asked.Analysis.marks = true;
        asked.Analysis.sand = {true, true, 1, 0.0707, 1.0, 0};
        RecordingSurface off{at, 10, LineHeight};
        DrawReport(off, asked);
        EXPECT_TRUE(SameCalls(off.Calls(), before.Calls()));
        EXPECT_EQ(off.CallsOf(SurfaceOp::DrawText).size(), 2u);
        asked.Analysis.printResults = true;
        RecordingSurface on{at, 10, LineHeight};
        DrawReport(on, asked);
        EXPECT_FALSE(SameCalls(on.Calls(), before.Calls()));
        // The graph is drawn the same with the block.
        EXPECT_TRUE(SameCalls(on.Lines(), before.Lines()));
    }
}

} // namespace
} // namespace orvanex
