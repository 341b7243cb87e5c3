// The time, potential, current and period dialogs and the Range commands on
// the scripted host, against the dialogs' own resources.

#include "display/axis_dialogs.h"
#include "model/current_program.h"
#include "model/period_rules.h"
#include "model/record_io.h"
#include "platform/messages.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace orvanex {
namespace {

// Runs the axis and period dialogs without a screen and checks what they accept, refuse and store.
// A test first registers a script for a dialog resource with OnDialog, then calls an Edit function
// or a command, which runs the script while the dialog is open. The Edit functions work on the
// caller's own variables, while the commands change the shared document, store the current method
// and ask for a repaint. Results are checked after the call returns, from the document, the
// recorded message boxes and message numbers, and the repaint count.
struct Messages : MessageService {
    std::vector<int> shown;
    void ShowMessage(int number) override { shown.push_back(number); }
};

// The record in its file form, so two records can be compared byte for byte. The buffer starts
// zeroed, so a byte the writer left alone would be equal on both sides.
std::array<std::uint8_t, MethodRecord::FileSize> Bytes(const MethodRecord& r) {
    std::array<std::uint8_t, MethodRecord::FileSize> b{};
    WriteMethodRecord(r, b.data());
    return b;
}

class RangeTest : public ::testing::Test {
protected:
    // The axes are parsed before the program is compiled because the program's values are scaled
    // by the current axis's unit.
    void SetUp() override {
        ResetToDefaults(doc);
        ParseAxes(doc);
        CompileProgram(doc);
    }
    // Every test on this fixture also fails if the scripted host noted a fault. front() is
    // evaluated only when the expectation fails, so it is not called on an empty list.
    void TearDown() override { EXPECT_TRUE(ui.Faults().empty()) << ui.Faults().front(); }
    // The stored method changed behind the current record's back, so that a
    // missing StoreCurrentMethod shows.
    void SpoilStoredMethod() {
        doc.Methods.Methods[doc.Methods.CurrentMethod].Description.Set("stale");
    }
    // Compares the method's slot in the list with the current record. It proves a store only if
    // SpoilStoredMethod ran before the command, as the two could otherwise be equal already.
    void ExpectStored() {
        EXPECT_EQ(Bytes(doc.Methods.Methods[doc.Methods.CurrentMethod]), Bytes(doc.Current));
    }
    // The callback holds this fixture by pointer and only counts, so a test can tell one repaint
    // from none or two.
    std::function<void()> Repaint() {
        return [this] { ++repaints; };
    }

    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    Document doc;
    Messages messages;
    int repaints = 0;
};

// --- the axis dialogs -------------------------------------------------------

struct AxisCase {
    // Becomes part of the generated test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    UnitFamily family;
    const char* min;
    const char* max;
    std::optional<AxisRange> accepted; // nullopt: refused with the dialog's message
};

// GoogleTest finds this by argument type and uses it to print a case by its name instead of its
// raw bytes.
void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << c.name;
}

class AxisDialogCases : public RangeTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(AxisDialogCases, OkAcceptsWhatTheParserAcceptsAndOtherwiseStaysOpen) {
    const AxisCase& c = GetParam();
    const char* resource = AxisDialog::ResourceFor(c.family);
    // Values that no case expects as its result, so both an accepted change and an untouched
    // original can be told apart. They are the same for all three families, because the dialog
    // shows the stored texts as they stand.
    const AxisTexts before{"1", "2 s"};
    const AxisRange beforeRange{1, 2, 2, 3, 1, "s"};
    AxisTexts texts = before;
    AxisRange range = beforeRange;

    // Set inside the script and read after the Edit call, when the dialog itself is gone.
    bool stayedOpen = false;
    ui.OnDialog(resource, [&](ScriptedDialog& d) {
        EXPECT_EQ(d.Text(101), "1"); // opens with the stored texts
        EXPECT_EQ(d.Text(102), "2 s");
        d.Type(101, c.min);
        d.Type(102, c.max);
        // Control 1 is OK and control 2 is Cancel. A refused OK leaves the dialog open, so the
        // script has to cancel it to finish.
        d.Press(1);
        stayedOpen = !d.Ended();
        if (stayedOpen) {
            EXPECT_EQ(d.Text(101), c.min); // the typing is still there
            d.Press(2);
        }
    });
    if (c.family == UnitFamily::Time) EditTimeAxis(ui, texts, range);
    if (c.family == UnitFamily::Potential) EditPotentialAxis(ui, texts, range);
    if (c.family == UnitFamily::Current) EditCurrentAxis(ui, texts, range);

    // Exactly one dialog ran, and it was the one belonging to this family.
    ASSERT_EQ(ui.DialogsRun(), std::vector<std::string>{resource});
    if (c.accepted) {
        EXPECT_FALSE(stayedOpen);
        EXPECT_TRUE(ui.MessageBoxes().empty());
        EXPECT_EQ(texts, (AxisTexts{c.min, c.max}));
        EXPECT_EQ(range, *c.accepted);
    } else {
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        const auto& box = ui.MessageBoxes()[0];
        EXPECT_EQ(box.owner, resource);
        EXPECT_EQ(box.request.text, AxisDialog::InvalidMessageFor(c.family));
        EXPECT_EQ(box.request.caption, AxisDialog::CaptionFor(c.family));
        EXPECT_EQ(box.request.icon, MessageIcon::Exclamation);
        EXPECT_EQ(box.request.buttons, MessageButtons::Ok);
        // Cancel gives the caller its own values back.
        EXPECT_EQ(texts, before);
        EXPECT_EQ(range, beforeRange);
    }
}

// A limit without a unit takes the maximum's, so "-5" with "5 uA" is -5e-6 A, while "1 min" with
// "90 s" keeps its own and becomes 60. Limits are compared after scaling, which makes 0.5 V and
// 500 mV equal and refused; reversed limits are accepted. In the last case the literal is split
// before the "5" because a hex escape would otherwise take that digit in.
INSTANTIATE_TEST_SUITE_P(
    Axes, AxisDialogCases,
    ::testing::Values(AxisCase{"TimeMinTakesTheUnitOfTheMax", UnitFamily::Time, "0", "16 s",
                               AxisRange{0, 16, 16, 2, 1, "s"}},
                      AxisCase{"TimeMinutes", UnitFamily::Time, "1 min", "90 s",
                               AxisRange{60, 90, 90, 2, 1, "s"}},
                      AxisCase{"TimeMaxWithoutUnit", UnitFamily::Time, "0", "16", std::nullopt},
                      AxisCase{"PotentialEqualLimits", UnitFamily::Potential, "500 mV", "500 mV",
                               std::nullopt},
                      AxisCase{"PotentialEqualAfterScaling", UnitFamily::Potential, "0.5 V",
                               "500 mV", std::nullopt},
                      AxisCase{"PotentialReversed", UnitFamily::Potential, "1 V", "-1 V",
                               AxisRange{1, -1, 1, 3, 1, "V"}},
                      AxisCase{"CurrentMicroamperes", UnitFamily::Current, "-5", "5 uA",
                               AxisRange{-5 * 1e-6, 5 * 1e-6, 5 * 1e-6, 3, 1e-6, "uA"}},
                      AxisCase{"CurrentGarbage", UnitFamily::Current, "abc", "5 uA", std::nullopt},
                      // A character the record's code page lacks is refused, not stored as "?".
                      AxisCase{"CurrentUnicodeMinus", UnitFamily::Current,
                               "\xE2\x88\x92"
                               "5",
                               "5 uA", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeTest, AxisDialogsCarryTheirCaptionsLabelsAndButtons) {
    struct Expect {
        const char* resource;
        const char* caption;
        const char* quantity;
        const char* units;
    };
    for (const Expect& e :
         {Expect{TimeAxisResource, "Time axis", "Time", "[ms,s,min,h]"},
          Expect{PotentialAxisResource, "Potential axis", "Potential", "[uV,mV,V]"},
          Expect{CurrentAxisResource, "Current axis", "Current", "[pA,nA,uA,mA,A]"}}) {
        SCOPED_TRACE(e.resource);
        // The raw text is kept besides the parsed resource, because the labels are looked up in it
        // as string elements.
        auto text =
            ReadTextFile(ScriptedFramework::SourceResourceDirectory() + "/" + e.resource + ".ui");
        ASSERT_TRUE(text);
        std::string error;
        auto res = ParseDialogResource(e.resource, *text, error);
        ASSERT_TRUE(res) << error;
        EXPECT_EQ(res->caption, e.caption);
        EXPECT_EQ(res->controls.at(101).kind, ControlKind::Edit);
        EXPECT_EQ(res->controls.at(102).kind, ControlKind::Edit);
        // The default button is the one that Enter presses.
        EXPECT_TRUE(res->controls.at(1).isDefault);
        EXPECT_EQ(res->controls.at(1).text, "&OK");
        EXPECT_EQ(res->controls.at(2).text, "&Cancel");
        for (const char* label : {e.quantity, e.units, "min", "max"})
            EXPECT_NE(text->find(std::string("<string>") + label + "</string>"), std::string::npos)
                << label;
    }
}

TEST_F(RangeTest, TextsLongerThanTheFieldAreCutToTwentyCharacters) {
    AxisTexts texts{"0", "16 s"};
    AxisRange range = DefaultTimeAxis();
    ui.OnDialog(TimeAxisResource, [](ScriptedDialog& d) {
        d.Type(101, "0.000000000000000000001"); // 23 characters
        d.Type(102, "10 s");
        EXPECT_EQ(d.Text(101), "0.000000000000000000"); // the edit stops at 20
        d.Press(1);
    });
    EditTimeAxis(ui, texts, range);
    // The cut text is "0." and 18 zeros. It reads as 0 rather than 1e-21, and is accepted with the
    // maximum of 10 s without any message.
    EXPECT_EQ(texts.Min, "0.000000000000000000");
    EXPECT_EQ(range.Max, 10);
}

// --- the period dialog ------------------------------------------------------

TEST_F(RangeTest, PeriodOpensInMillisecondsWithOneDecimalBelowTenMs) {
    struct Case {
        double period;
        const char* shown;
    };
    // The number of decimals is chosen before rounding: 9.99 ms is below 10, so it gets one
    // decimal and shows as "10.0", while 10 ms shows as "10". At 12.5 ms the half is rounded up to
    // 13.
    for (const Case& c : {Case{0.01, "10"}, Case{0.005, "5.0"}, Case{0.0005, "0.5"},
                          Case{0.25, "250"}, Case{0.00999, "10.0"}, Case{0.0125, "13"}}) {
        // A copy, since EditPeriod writes to its argument and the original is needed for the
        // comparison.
        double period = c.period;
        ui.OnDialog(PeriodResource, [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Text(101), c.shown) << c.period;
            d.Press(1);
        });
        EditPeriod(ui, period);
        // Left as shown, the period keeps its exact value, even where the
        // text rounds it (12.5 ms shows as 13).
        EXPECT_EQ(period, c.period);
    }
}

TEST_F(RangeTest, PeriodOkReadsMillisecondsAndRefusesWhatIsNotAboveZero) {
    struct Case {
        const char* typed;
        std::optional<double> seconds; // nullopt: "Invalid value of period"
    };
    // The text is in milliseconds, so "2e3" is 2 s. Leading blanks are accepted, but anything
    // after the number is refused, even a single blank or a decimal comma. The lower limit is
    // inclusive: "0.1" gives 1e-4 s and passes, "0.05" gives 5e-5 s and does not.
    for (const Case& c :
         {Case{"10", 0.01}, Case{"0.5", 0.0005}, Case{"  7", 0.007}, Case{"2e3", 2.0},
          Case{"0", std::nullopt}, Case{"-5", std::nullopt}, Case{"abc", std::nullopt},
          Case{"10x", std::nullopt}, Case{"", std::nullopt}, Case{"10 ", std::nullopt},
          Case{"10,5", std::nullopt},
          // Stored as a 6-byte real this would read back as 0.
          Case{"1e-40", std::nullopt},
          // The shortest period is a tenth of a millisecond.
          Case{"0.1", 1e-4}, Case{"0.05", std::nullopt}, Case{"1e-4", std::nullopt},
          Case{"3e-36", std::nullopt}}) {
        SCOPED_TRACE(c.typed);
        // A new host for each case, so the message boxes counted below are this case's alone.
        ScriptedFramework host(ScriptedFramework::SourceResourceDirectory());
        double period = MethodRecord{}.Period;
        bool stayedOpen = false;
        host.OnDialog(PeriodResource, [&](ScriptedDialog& d) {
            d.Type(101, c.typed);
            d.Enter(); // OK is the default button
            stayedOpen = !d.Ended();
            // A refused value keeps the dialog open, and Escape leaves it without changing the
            // period.
            if (stayedOpen) d.Escape();
        });
        EditPeriod(host, period);
        if (c.seconds) {
            EXPECT_FALSE(stayedOpen);
            // The accepted period is held at the precision of a 6-byte real, so the expected value
            // is rounded the same way before the exact comparison.
            EXPECT_EQ(period, RoundToReal6(*c.seconds));
            EXPECT_TRUE(host.MessageBoxes().empty());
        } else {
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(period, MethodRecord{}.Period);
            ASSERT_EQ(host.MessageBoxes().size(), 1u);
            EXPECT_EQ(host.MessageBoxes()[0].owner, PeriodResource);
            EXPECT_EQ(host.MessageBoxes()[0].request.text, "Invalid value of period");
            EXPECT_EQ(host.MessageBoxes()[0].request.caption, "Measurement period");
            EXPECT_EQ(host.MessageBoxes()[0].request.icon, MessageIcon::Exclamation);
        }
        // TearDown looks only at the fixture's ui, so this local host is checked here.
        EXPECT_TRUE(host.Faults().empty());
    }
}

// The points are the program's duration over the period, and up to 16000 fit. 16 s at 1 ms gives
// exactly 16000 and is not cut, while 20 s at 1 ms gives 20000 and is.
TEST(PeriodRules, PointsCheckWarnsExactlyWhenTheScheduleIsCut) {
    EXPECT_FALSE(ScheduleIsCut("LEVEL(100,16);", 0.01));  // 1600
    EXPECT_TRUE(ScheduleIsCut("LEVEL(100,16);", 0.0005)); // 32000
    EXPECT_FALSE(ScheduleIsCut("LEVEL(100,16);", 0.001)); // exactly 16000 passes
    EXPECT_TRUE(ScheduleIsCut("LEVEL(100,20);", 0.001));
    EXPECT_FALSE(ScheduleIsCut("LEVEL(100,10);", 0.001));
    EXPECT_FALSE(ScheduleIsCut("LEVEL(100,-20);", 0.001)); // a negative duration adds none
    EXPECT_FALSE(PeriodIsValid(0));
    EXPECT_FALSE(PeriodIsValid(-0.01));
    EXPECT_TRUE(PeriodIsValid(1e-4));
    // The shortest period has to stay valid in its stored form too, whichever way the rounding
    // moves it.
    EXPECT_TRUE(PeriodIsValid(RoundToReal6(1e-4)));
}

// --- the commands -------------------------------------------------------------

TEST_F(RangeTest, PeriodCommandWarnsAboutTooManyPointsButKeepsThePeriod) {
    struct Case {
        const char* timeMax;
        const char* program;
        const char* typed;
        double period;
        bool warned;
    };
    // The warning follows the schedule that a run would cut, whatever the
    // time axis says.
    for (const Case& c : {Case{"16 s", "Linear (-400,400,50);", "10", 0.01, false},
                          Case{"16 s", "Linear (-400,400,50);", "0.5", 0.0005, true},
                          Case{"20 s", "Linear (-400,400,50);", "1", 0.001, false}, // 16000
                          Case{"10 s", "LEVEL(100,16.001);", "1", 0.001, true},     // 16001
                          Case{"16 s", "LEVEL(100,0.2);", "0.5", 0.0005, false}}) { // 400
        SCOPED_TRACE(std::string(c.timeMax) + " / " + c.program + " / " + c.typed);
        // Local to the case, so a warning from an earlier case is not counted again.
        Messages shown;
        ASSERT_TRUE(ParseTimeAxis("0", c.timeMax, doc.TimeAxis));
        doc.Current.ProgramText.Set(c.program);
        SpoilStoredMethod();
        ui.OnDialog(PeriodResource, [&](ScriptedDialog& d) {
            d.Type(101, c.typed);
            d.Press(1);
        });
        PeriodCommand(doc, ui, shown, Repaint());
        // The new period is kept in every case, warned about or not.
        EXPECT_EQ(doc.Current.Period, RoundToReal6(c.period));
        EXPECT_EQ(shown.shown,
                  c.warned ? std::vector<int>{ids::MsgTooManyPoints} : std::vector<int>{});
        ExpectStored();
    }
    // One repaint for each of the five cases, counted over the whole loop.
    EXPECT_EQ(repaints, 5);
}

TEST_F(RangeTest, CurrentAxisCommandCompilesTheProgramInTheNewUnit) {
    ui.OnDialog(CurrentAxisResource, [](ScriptedDialog& d) {
        // Typed without a unit, so it is read in the maximum's microamperes.
        d.Type(101, "-500");
        d.Type(102, "500 uA");
        d.Press(1);
    });
    CurrentAxisCommand(doc, ui, Repaint());
    EXPECT_EQ(doc.Current.CurrentMaxText.str(), "500 uA");
    EXPECT_EQ(doc.CurrentAxis.UnitName, "uA");
    // "Linear (-400,400,50);" is now a ramp from -400 uA to 400 uA.
    ASSERT_EQ(doc.Program.Count, 2);
    // The program's points are numbered from 1 here: the ramp's start is at index 1 and its end at
    // index 2.
    EXPECT_DOUBLE_EQ(doc.Program.Points[1].Value, -400e-6);
    EXPECT_DOUBLE_EQ(doc.Program.Points[2].Value, 400e-6);
    // Only the currents are rescaled. The rate is scaled with the limits, so the ramp still takes
    // 800 / 50 = 16 s.
    EXPECT_DOUBLE_EQ(doc.Program.Duration(), 16);
    ExpectStored();
    EXPECT_EQ(repaints, 1);
}

TEST_F(RangeTest, EveryCommandStoresAndRepaintsAfterCancelToo) {
    struct Command {
        const char* resource;
        std::function<void()> run;
    };
    // One script serves all four dialogs, as each has its first edit at 101, OK at 1 and Cancel at
    // 2.
    const Command commands[] = {
        {TimeAxisResource, [&] { TimeAxisCommand(doc, ui, Repaint()); }},
        {CurrentAxisResource, [&] { CurrentAxisCommand(doc, ui, Repaint()); }},
        {PotentialAxisResource, [&] { PotentialAxisCommand(doc, ui, Repaint()); }},
        {PeriodResource, [&] { PeriodCommand(doc, ui, messages, Repaint()); }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.resource);
        // Taken before the command, to show that a refused entry followed by Cancel leaves the
        // method and all three axes as they were.
        const MethodRecord before = doc.Current;
        const AxisRange time = doc.TimeAxis, potential = doc.PotentialAxis,
                        current = doc.CurrentAxis;
        // With the stored copy spoiled, ExpectStored passes only if the command stores the method
        // even after Cancel.
        SpoilStoredMethod();
        // The count runs on through the loop, so each command is measured against its own starting
        // value.
        const int repaintsBefore = repaints;
        ui.OnDialog(c.resource, [](ScriptedDialog& d) {
            d.Type(101, "junk");
            d.Press(1); // refused: the dialog stays open
            EXPECT_FALSE(d.Ended());
            d.Press(2);
        });
        c.run();
        EXPECT_EQ(doc.Current, before);
        EXPECT_EQ(doc.TimeAxis, time);
        EXPECT_EQ(doc.PotentialAxis, potential);
        EXPECT_EQ(doc.CurrentAxis, current);
        ExpectStored();
        EXPECT_EQ(repaints, repaintsBefore + 1);
    }
    EXPECT_TRUE(messages.shown.empty()); // 16 s at 10 ms: no warning
}

TEST_F(RangeTest, AxisCommandsStoreWhatWasAccepted) {
    ui.OnDialog(TimeAxisResource, [](ScriptedDialog& d) {
        d.Type(101, "10 s");
        d.Type(102, "0 s"); // reversed: drawn the other way round
        d.Press(1);
    });
    TimeAxisCommand(doc, ui, Repaint());
    EXPECT_EQ(doc.Current.TimeMinText.str(), "10 s");
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "0 s");
    EXPECT_EQ(doc.TimeAxis.Min, 10);
    EXPECT_EQ(doc.TimeAxis.Max, 0);
    ExpectStored();

    // Only the maximum is typed. The minimum keeps its stored text without a unit, so changing the
    // maximum's unit to V also changes what the minimum means.
    ui.OnDialog(PotentialAxisResource, [](ScriptedDialog& d) {
        d.Type(102, "1 V");
        d.Press(1);
    });
    PotentialAxisCommand(doc, ui, Repaint());
    EXPECT_EQ(doc.Current.PotentialMinText.str(), "-500"); // kept; read in V now
    EXPECT_EQ(doc.PotentialAxis.Min, -500);
    EXPECT_EQ(doc.PotentialAxis.UnitName, "V");
    ExpectStored();
}

} // namespace
} // namespace orvanex
