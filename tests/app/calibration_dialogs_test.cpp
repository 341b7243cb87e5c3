// Commands 603 and 604 on the scripted host and the recording driver: the
// device calls in order, the dialogs' fields and messages, OK with the save
// prompt, Cancel, and a start directory that is gone.

#include "app/app_modules.h"
#include "app/calibration_commands.h"
#include "app/ids.h"
#include "files/calibration_file.h"
#include "files/file_checks.h"
#include "tests/app/window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::WindowFixture;

// Fixture for the calibration dialogs. A test registers a script for a dialog with OnDialog, and
// the script runs inside the later Command call, so settings of the driver and queued answers must
// be in place before the code that uses them. Both commands work on the same window, so constants
// accepted by one command are still there for the next.
struct Calibration : ::testing::Test {
    Calibration() {
        w.Start();
        // An Execute makes these calls thousands of times. Left out of the log, they do not bury
        // the calls compared below; CallCount still counts them, as the tests on
        // AdcStartConversion need.
        w.driver.SetUnlogged({"AdcStartConversion", "AdcReadValue", "TimerDelay"});
        // Drops what Start logged, so that index 0 is the first call of the command under test.
        // The fixed offsets of 12 below rest on this.
        w.driver.ClearCalls();
    }
    bool Saved() const { return std::filesystem::exists(w.dir + "/kvel.cal"); }
    // The calls logged from index from on, as a copy. The index is clamped to the size, so one
    // past the end gives an empty list: from 5 with 3 calls logged gives none.
    std::vector<std::string> CallsSince(std::size_t from) const {
        const std::vector<std::string> calls = w.driver.Calls();
        return {calls.begin() + std::ptrdiff_t(std::min(from, calls.size())), calls.end()};
    }
    WindowFixture w;
};

// Splits the call log in three: the twelve calls that claim the devices, the set-up until the
// script first looks, and what Cancel does.
TEST_F(Calibration, PotentialOpensOnTheSelectedInputAndClosesTheDevices) {
    // The input comes back as the first argument of AdcSelectRange(3, 0) below, which shows that
    // the dialog follows the configuration.
    w.Doc().Config.AdcInput = 3;
    std::size_t opened = 0;
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Galvanostat");
        EXPECT_TRUE(d.IsChecked(101));
        EXPECT_FALSE(d.IsChecked(102));
        EXPECT_EQ(d.Text(103), "0");
        EXPECT_EQ(d.Text(105), "Reference resistor: 10k");
        EXPECT_EQ(d.Text(106), "Potential calibration");
        EXPECT_EQ(d.Find(104)->items.size(), 8u);
        EXPECT_EQ(d.Find(104)->items[7], "10 V");
        EXPECT_EQ(d.ListSelection(104), 0);
        EXPECT_EQ(d.Text(107), "0.000000");
        EXPECT_EQ(d.Text(108), "1.000000");
        // Marks the border in the log between the calls made to open the dialog and those made to
        // close it. It must be the last step before the button is pressed.
        opened = w.driver.Calls().size();
        d.Press(2);
    });
    const int paints = w.ui.WindowSurfacesAcquired();
    w.ui.Command(ids::CmdPotentialCalibration);
    const std::vector<std::string> calls = w.driver.Calls();
    const std::vector<std::string> open(calls.begin(), calls.begin() + 12);
    // Readiness and owners are asked before an owner is set, so a refusal at that stage has no
    // claim to undo. The timer is the exception in kind: it is allocated, and the number 1 it gets
    // is used to own and release it.
    EXPECT_THAT(open, ElementsAre("AdcIsReady()", "KvelIsReady()", "DacIsReady()", "TimerIsReady()",
                                  "AdcOwner()", "DacOwner()", "KvelOwner()", "TimerAllocate()",
                                  "KvelSetOwner(\"Orvanex\")", "AdcSetOwner(\"Orvanex\")",
                                  "DacSetOwner(\"Orvanex\")", "TimerSetOwner(1, \"Orvanex\")"));
    // Starts behind the twelve claiming calls and ends where the script counted, so nothing of the
    // closing gets in.
    const std::vector<std::string> setUp(calls.begin() + 12,
                                         calls.begin() + std::ptrdiff_t(opened));
    EXPECT_EQ(setUp.front(), "AdcFirstRange()");
    EXPECT_EQ(setUp[1], "AdcSelectRange(3, 0)");
    // Counted from the back, because the number of calls between the first range selection and
    // these nine is left open. The output is set to 0 before KvelActivate, so the cell is not
    // switched on with an old potential.
    const std::vector<std::string> device(setUp.end() - 9, setUp.end());
    EXPECT_THAT(device,
                ElementsAre("DacSelectRange(2)", "DacOutput(0)", "KvelSelectRangeFor(1e-04)",
                            "KvelReset()", "KvelSetElectrodes(2)", "KvelModeProgram()",
                            "KvelModeClose()", "KvelActivate()", "AdcPrepare()"));
    // On closing, the output goes to 0 and the device is reset while they are still owned; then
    // the owners are cleared with an empty name, the timer last.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + std::ptrdiff_t(opened), calls.end()),
                ElementsAre("DacOutput(0)", "KvelReset()", "KvelSetOwner(\"\")",
                            "AdcSetOwner(\"\")", "DacSetOwner(\"\")", "TimerSetOwner(1, \"\")"));
    EXPECT_GT(w.ui.WindowSurfacesAcquired(), paints); // redrawn at once
    EXPECT_TRUE(w.ui.Faults().empty());
}

// One foreign owner is enough to stop both commands at a message. No script is registered, since
// no dialog may open.
TEST_F(Calibration, NoDialogWhenTheDevicesCannotBeClaimed) {
    w.driver.SetOwners("", "other", "");
    w.ui.Command(ids::CmdPotentialCalibration);
    w.ui.Command(ids::CmdCurrentCalibration);
    EXPECT_TRUE(w.ui.DialogsRun().empty());
    ASSERT_EQ(w.ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.text, "System is used by other program");
}

// Follows one range through a zero run and a gain run to the saved file. Range mode proposes 80 %
// of the range, but 1600 mV on both the 2 V and the 5 V range.
TEST_F(Calibration, PotentialZeroThenRangeAndTheFieldsOnTheWay) {
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        // 5 V range: 1600 mV; 1 V range: 800 mV.
        d.Select(104, 6);
        d.Click(102);
        EXPECT_FALSE(d.IsChecked(101));
        EXPECT_EQ(d.Text(103), "1600");
        d.Select(104, 4);
        EXPECT_EQ(d.Text(103), "800");
        // The proposed potential is also put out at once, in volts: 800 mV in the field is 0.8 at
        // the DAC.
        EXPECT_EQ(w.driver.LastDacOutput(), 0.8);

        // Zero run reading 0.002 V, then a 1600 mV Range run on the 2 V range
        // reading 1.598 V.
        d.Select(104, 5);
        // The zero has to be found first, because the gain run subtracts it from its reading.
        d.Click(101);
        EXPECT_EQ(d.Text(103), "0");
        w.driver.SetValueReadings({0.002});
        // The driver calls this function during the conversions, which makes it the place to see
        // the text shown while Execute is still running.
        w.driver.SetRawFunction([&](double) {
            EXPECT_EQ(d.ShownText(106), "Processing ...");
            return std::uint16_t(32768);
        });
        d.Press(110);
        // With 0 mV applied, the mean reading of 0.002 V is itself the zero.
        EXPECT_EQ(d.Text(107), "0.002000");
        EXPECT_EQ(d.Text(106), "Potential calibration");
        d.Click(102);
        EXPECT_EQ(d.Text(103), "1600");
        w.driver.SetValueReadings({1.598});
        d.Press(110);
        // 1600 mV applied over 1598 - 2 = 1596 mV read gives 1.002506.
        EXPECT_EQ(d.Text(108), "1.002506");
        // Help leaves the dialog open: the OK that follows still works on it. The request is
        // checked after the command.
        d.Press(111);
        d.Press(1);
    });
    w.ui.Command(ids::CmdPotentialCalibration);
    // Two Executes were run, so this asks for an average of 2000 conversions in each.
    EXPECT_GE(w.driver.CallCount("AdcStartConversion"), 4000);
    EXPECT_NEAR(w.window->Calibration().PotentialZero[5], 0.002, 1e-15);
    // The gain as computed, not as the six decimals show it.
    EXPECT_NEAR(w.window->Calibration().PotentialGain[5], 1600.0 / 1596.0, 1e-12);
    EXPECT_THAT(w.ui.HelpRequests(), ElementsAre("KVELCAL.HLP"));
    ASSERT_EQ(w.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.text, "Save the calibration file KVEL.CAL?");
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.caption, "Potential calibration");
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.buttons, MessageButtons::YesNo);
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.icon, MessageIcon::Question);
    CalibrationTable saved;
    // No answer was queued for the save prompt, yet the file is there: the scripted host answers
    // Yes by default. The tolerance is wider than for the value in memory, which has not been
    // through the file.
    ASSERT_EQ(LoadCalibration(saved, w.dir).status, CalibrationLoad::Loaded);
    EXPECT_NEAR(saved.PotentialGain[5], 1600.0 / 1596.0, 1e-9);
}

// Covers constants that are typed instead of measured, potentials that Execute refuses, and OK
// with the answer No.
TEST_F(Calibration, PotentialTypedConstantsInvalidPotentialAndOkWithNo) {
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        // Texts typed on range 0 are stored when another range is chosen;
        // one that is no number is ignored.
        d.Type(107, "0.25");
        d.Type(108, "abc");
        // Leaving range 0 takes its texts over, and coming back shows them from the stored values,
        // hence the six decimals.
        d.Select(104, 2);
        d.Select(104, 0);
        EXPECT_EQ(d.Text(107), "0.250000");
        EXPECT_EQ(d.Text(108), "1.000000");
        d.Click(102);
        // An empty text, zero and a decimal comma. With 0 mV applied the gain would come out as 0,
        // so zero is refused although it is a number.
        for (const char* text : {"", "0", "1,5"}) {
            d.Type(103, text);
            d.Press(110);
            EXPECT_EQ(d.Text(106), "Potential calibration");
        }
        d.Press(1);
    });
    // Answers are used up in the order of the boxes: three for the refused potentials, then No for
    // the save prompt.
    for (int i = 0; i < 3; ++i)
        w.ui.QueueAnswer(MessageAnswer::Ok);
    w.ui.QueueAnswer(MessageAnswer::No);
    w.ui.Command(ids::CmdPotentialCalibration);
    EXPECT_EQ(w.driver.CallCount("AdcStartConversion"), 0);
    ASSERT_EQ(w.ui.MessageBoxes().size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.ui.MessageBoxes()[i].request.text, "Invalid value of potential");
        EXPECT_EQ(w.ui.MessageBoxes()[i].request.caption, "Potential calibration");
        EXPECT_EQ(w.ui.MessageBoxes()[i].request.icon, MessageIcon::Exclamation);
    }
    // No: not saved, but the next run uses the new constants.
    EXPECT_FALSE(Saved());
    EXPECT_EQ(w.window->Calibration().PotentialZero[0], 0.25);
}

// Executes work on constants that belong to the dialog until OK. Cancel and Escape both drop them,
// without a save prompt and without a file.
TEST_F(Calibration, CancelAfterSeveralExecutesChangesNothing) {
    // A copy, not a reference, so that it keeps the old values if a command should change the
    // table.
    const CalibrationTable before = w.window->Calibration();
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        w.driver.SetValueReadings({0.004});
        d.Press(110);
        d.Select(104, 3);
        d.Press(110);
        // This is the zero of range 3. Range 0 got its own from the Execute before.
        EXPECT_EQ(d.Text(107), "0.004000");
        d.Press(2);
    });
    w.ui.OnDialog(CurrentCalibrationResource, [&](ScriptedDialog& d) {
        w.driver.SetValueReadings({0.004});
        d.Press(110);
        d.Click(102);
        // A full calibration reads 2000 values for the zero and then 2000 at full scale; resize
        // keeps the first half and appends the second.
        std::vector<double> readings(2000, 0.004);
        readings.resize(4000, 0.99);
        w.driver.SetValueReadings(readings);
        d.Press(110);
        // 1 V expected over 0.99 V read gives 1.010101. The 0.004 V of the first half is not
        // subtracted in this quotient.
        EXPECT_EQ(d.Text(107), "1.010101");
        d.Escape();
    });
    w.ui.Command(ids::CmdPotentialCalibration);
    w.ui.Command(ids::CmdCurrentCalibration);
    EXPECT_EQ(w.window->Calibration(), before);
    EXPECT_FALSE(Saved());
    EXPECT_TRUE(w.ui.MessageBoxes().empty());
}

// The suggested resistor turns the full-scale current into 1 V: 10 nA through 100 Mohm here, 1 uA
// through 1 Mohm and 100 uA through 10 kohm in the tests below.
TEST_F(Calibration, CurrentOpensWithTheSuggestedResistorOfTheLowestRange) {
    std::size_t opened = 0;
    w.ui.OnDialog(CurrentCalibrationResource, [&](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Galvanostat");
        EXPECT_TRUE(d.IsChecked(101));
        EXPECT_EQ(d.Text(105), "Current calibration");
        EXPECT_EQ(d.Find(104)->items.front(), "10 nA");
        EXPECT_EQ(d.Text(103), "100 M");
        EXPECT_EQ(d.Text(106), "0.000000");
        EXPECT_EQ(d.Text(107), "1.000000");
        opened = w.driver.Calls().size();
        d.Press(2);
    });
    w.ui.Command(ids::CmdCurrentCalibration);
    const std::vector<std::string> calls = w.driver.Calls();
    // The same twelve claiming calls come first, but here the ADC is prepared at the start of the
    // set-up and not at its end.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + 12, calls.begin() + 14),
                ElementsAre("AdcPrepare()", "DacSelectRange(2)"));
    // The last three calls before the script looked: the lowest range is selected before its full
    // scale is asked for.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + std::ptrdiff_t(opened) - 3,
                                         calls.begin() + std::ptrdiff_t(opened)),
                ElementsAre("KvelFirstRange()", "KvelSelectRange(0)", "KvelRangeFullScale(0)"));
    EXPECT_EQ(calls[opened], "DacOutput(0)");
}

// In the current dialog a mode button takes the typed constants over and
// shows them again, as a change of range does; the potential dialog's mode
// buttons leave the fields as typed.
TEST_F(Calibration, TheCurrentDialogsModeButtonsShowTheTypedConstantsAgain) {
    w.ui.OnDialog(CurrentCalibrationResource, [&](ScriptedDialog& d) {
        // Only the constant survives the mode button. The typed resistor is replaced by the
        // suggestion for the range.
        d.Type(106, "0.5");
        d.Type(103, "12 k");
        d.Click(102);
        EXPECT_EQ(d.Text(106), "0.500000");
        EXPECT_EQ(d.Text(103), "100 M") << "the suggestion again";
        d.Type(107, "2");
        d.Click(101);
        EXPECT_EQ(d.Text(107), "2.000000");
        d.Press(2);
    });
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        d.Type(107, "0.5");
        d.Click(102);
        // Still "0.5" and not "0.500000", so the field was not written again.
        EXPECT_EQ(d.Text(107), "0.5");
        d.Press(2);
    });
    w.ui.Command(ids::CmdCurrentCalibration);
    w.ui.Command(ids::CmdPotentialCalibration);
}

// Checks which spellings of the resistor are taken, then a zeroing and a full calibration on the
// 100 uA range.
TEST_F(Calibration, CurrentResistorTextsZeroingAndFullCalibration) {
    w.ui.OnDialog(CurrentCalibrationResource, [&](ScriptedDialog& d) {
        d.Select(104, 4);
        EXPECT_EQ(d.Text(103), "10.0 k");
        // A bare number without a unit, a negative value and a text that is no number. Each ends
        // in a message before the first conversion.
        for (const char* refused : {"10000", "-10k", "ten k"}) {
            d.Type(103, refused);
            d.Press(110);
        }
        EXPECT_EQ(w.driver.CallCount("AdcStartConversion"), 0);
        EXPECT_EQ(d.Text(105), "Current calibration");

        // Every accepted spelling is 10 kOhm: the same zero each time.
        w.driver.SetValueReadings({0.005});
        // The unit may be a prefix alone, prefix and ohm with a space between, or ohm alone.
        for (const char* accepted : {"10k", "10 kohm", "10000ohm"}) {
            // Puts the constant back to 0, so that every spelling starts from the same state and
            // the 0.005 shown is the result of its own run.
            d.Type(106, "0");
            d.Type(103, accepted);
            w.driver.SetRawFunction([&](double) {
                EXPECT_EQ(d.ShownText(105), "Processing ...");
                return std::uint16_t(32768);
            });
            const std::size_t before = w.driver.Calls().size();
            d.Press(110);
            EXPECT_EQ(d.Text(106), "0.005000") << accepted;
            EXPECT_EQ(d.Text(107), "1.000000");
            // Each Execute ends with the device in standby, although the dialog stays open.
            EXPECT_EQ(CallsSince(before).back(), "KvelStandby()");
        }
        // Full calibration: the typed resistor gives way to the suggestion.
        d.Type(103, "22k");
        d.Click(102);
        EXPECT_EQ(d.Text(103), "10.0 k");
        // The zeroing half reads 0 V, and the zero of 0.005 found before is still there after OK.
        // The other half gives 1 / 0.98 = 1.020408.
        std::vector<double> readings(2000, 0.0);
        readings.resize(4000, 0.98);
        w.driver.SetValueReadings(readings);
        d.Press(110);
        EXPECT_EQ(d.Text(107), "1.020408");
        d.Press(1);
    });
    w.ui.Command(ids::CmdCurrentCalibration);
    const auto& boxes = w.ui.MessageBoxes();
    // Three refused resistors and the save prompt. The accepted Executes raise no box.
    ASSERT_EQ(boxes.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i].request.text, "Resistance text error");
        EXPECT_EQ(boxes[i].request.caption, "Current calibration");
    }
    EXPECT_EQ(boxes[3].request.caption, "Current calibration");
    EXPECT_NEAR(w.window->Calibration().CurrentZero[4], 0.005, 1e-15);
    EXPECT_NEAR(w.window->Calibration().CurrentGain[4], 1 / 0.98, 1e-12);
    EXPECT_TRUE(Saved());
}

// Four ways to a division by zero, two in each dialog. Each is told in its own words and leaves
// the constants alone.
TEST_F(Calibration, DivisionsByZeroAreRefusedWithTheConstantsKept) {
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        d.Type(108, "0");
        d.Press(110); // Zero mode on a gain of 0
        d.Type(108, "1");
        d.Click(102);
        // The reading and the stored zero are both 0, so the gain would be 1600 / 0. This reading
        // also stays in force for the current dialog below.
        w.driver.SetValueReadings({0.0});
        d.Press(110); // Range mode reading 0 V
        // The text is as typed, without six decimals: the refused run did not write to the field.
        EXPECT_EQ(d.Text(108), "1");
        EXPECT_EQ(d.Text(106), "Potential calibration");
        d.Press(2);
    });
    w.ui.OnDialog(CurrentCalibrationResource, [&](ScriptedDialog& d) {
        // The spelling is valid, so this gets past the text check and is refused for its value,
        // with a different message.
        d.Type(103, "0 ohm");
        d.Press(110);
        // Full calibration brings the suggested resistor back, so the next refusal comes from the
        // reading and not from the 0 ohm.
        d.Click(102);
        d.Press(110); // the full-scale step reads 0 V
        EXPECT_EQ(d.Text(106), "0.000000");
        d.Press(2);
    });
    w.ui.Command(ids::CmdPotentialCalibration);
    w.ui.Command(ids::CmdCurrentCalibration);
    const auto& boxes = w.ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_THAT(boxes[0].request.text, HasSubstr("gain of this range is 0"));
    EXPECT_THAT(boxes[1].request.text, HasSubstr("0 V"));
    EXPECT_THAT(boxes[2].request.text, HasSubstr("more than 0 ohm"));
    EXPECT_THAT(boxes[3].request.text, HasSubstr("full-scale current is 0 V"));
    EXPECT_EQ(w.window->Calibration(), CalibrationTable{});
}

// The new constants stay in use although they cannot be saved, and no directory or file is made in
// place of the missing one.
TEST_F(Calibration, AStartDirectoryThatIsGoneIsToldAndNothingIsWrittenElsewhere) {
    const std::string gone = w.dir + "/gone";
    w.Doc().StartDirectory = gone;
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        d.Type(107, "0.5");
        d.Press(1);
    });
    // Noted beforehand, because a kvel.cal may already lie in the current directory. The test asks
    // that this does not change, not that there is none.
    const bool here = std::filesystem::exists("kvel.cal");
    w.ui.Command(ids::CmdPotentialCalibration);
    const auto& boxes = w.ui.MessageBoxes();
    // The warning about the directory, the save prompt, and the failure to save after the default
    // answer Yes.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_THAT(boxes[0].request.text, HasSubstr(gone));
    EXPECT_EQ(boxes[0].owner, "");
    EXPECT_EQ(boxes[1].request.text, "Save the calibration file KVEL.CAL?");
    EXPECT_THAT(boxes[2].request.text, HasSubstr("cannot be saved"));
    EXPECT_FALSE(Saved());
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_EQ(std::filesystem::exists("kvel.cal"), here); // nor in the current directory
    EXPECT_EQ(w.window->Calibration().PotentialZero[0], 0.5);
    // An empty name gets a message of its own, and a directory that exists gives an empty text,
    // meaning no problem.
    EXPECT_THAT(StartDirectoryProblem(""), HasSubstr("not known"));
    // A control character of the name reaches no terminal or box raw.
    const std::string odd = StartDirectoryProblem(w.dir + "/gone\x1b[2J");
    EXPECT_EQ(odd.find('\x1b'), std::string::npos) << odd;
    // The escape character is shown as the four characters \x1b, while the printable rest of the
    // name stays readable.
    EXPECT_THAT(odd, HasSubstr("/gone\\x1b[2J\" can no longer be used"));
    EXPECT_EQ(StartDirectoryProblem(w.dir), "");
}

// Reads a whole resource as it is on disk. A file that cannot be opened gives an empty string,
// which the caller has to check; binary mode keeps the line ends that the search texts contain.
std::string ReadResource(const std::string& name) {
    std::ifstream in(ScriptedFramework::SourceResourceDirectory() + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ties the help page to the layouts: a label renamed in a dialog but not on the page fails here,
// and so does a change in the order of the steps.
TEST(CalibrationHelp, TellsTheStepsTheDialogsHaveInTheOrderTheyDependOn) {
    const std::string page = ReadResource("help/calibration.html");
    ASSERT_FALSE(page.empty());
    // Every control, mode and answer the page names in bold is one of the
    // dialogs' (or a menu path).
    std::set<std::string> controls = {"Yes", "No"};
    for (const char* ui : {"CALIBR_POTENTIAL.ui", "CALIBR_CURRENT.ui"}) {
        const std::string layout = ReadResource(ui);
        // Matches the plain <string> element only; one that carries attributes is not collected.
        const std::regex text("<string>([^<]*)</string>");
        for (auto m = std::sregex_iterator(layout.begin(), layout.end(), text);
             m != std::sregex_iterator(); ++m) {
            // The layout writes the mnemonic mark as &amp;, so a label such as "&amp;Zero" becomes
            // "&Zero" here and "Zero" in the next line.
            std::string label = std::regex_replace((*m)[1].str(), std::regex("&amp;"), "&");
            label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
            controls.insert(label);
        }
    }
    const std::regex bold("<b>([^<]*)</b>");
    for (auto m = std::sregex_iterator(page.begin(), page.end(), bold); m != std::sregex_iterator();
         ++m) {
        // Bold text may run over a line end in the page, as "Real\npotential" does, so white space
        // is reduced to single blanks before the comparison.
        std::string name = std::regex_replace((*m)[1].str(), std::regex("\\s+"), " ");
        // Menu paths are not labels of the two dialogs and are left out of the check.
        if (name.rfind("Setup &rsaquo; ", 0) == 0) continue;
        EXPECT_TRUE(controls.count(name)) << "no control \"" << name << "\"";
    }
    // The zeros, the 100 uA current zero that the potential gain steps rely
    // on, the potential gains, then the current gains.
    std::size_t at = 0;
    // Each search begins where the last step was found, so a step that stands earlier on the page
    // is not found and the order is checked along with the words.
    for (const char* step : {"step-potential-zero\"><b>Setup &rsaquo; Potential calibration</b>, "
                             "<b>Zero</b>",
                             "step-current-zero\"><b>Setup &rsaquo; Current calibration</b>, "
                             "<b>Only zeroing</b> on the\n100&nbsp;&micro;A range",
                             "step-potential-range\"><b>Setup &rsaquo; Potential calibration</b>, "
                             "<b>Range</b>",
                             "step-current-full\"><b>Setup &rsaquo; Current calibration</b>, "
                             "<b>Full calibration</b>"}) {
        const std::size_t found = page.find(step, at);
        ASSERT_NE(found, std::string::npos) << step;
        at = found;
    }
    // Range fills the real potential itself; nothing asks to calibrate the
    // whole potential input before the current output.
    EXPECT_THAT(page, HasSubstr("writes that potential into <b>Real\npotential</b>. You need not "
                                "type anything."));
    EXPECT_THAT(page, ::testing::Not(HasSubstr("potential input first")));
}

// The data file does not keep the calibration; the CSV export of a run
// states the constants it measured with and where they came from.
TEST_F(Calibration, TheCsvExportOfARunStatesTheCalibrationItMeasuredWith) {
    // Runs a measurement and returns the bytes of its CSV export. The export takes the points of
    // the run just made, so the steps inside must keep their order.
    const auto runAndExport = [this](const std::string& name) {
        // Queued only when there are unsaved points to ask about; otherwise the answer would be
        // left over for a later box.
        if (w.Doc().DataModified) w.ui.QueueAnswer(MessageAnswer::No); // the last run's points
        w.ui.PressKey("R");
        // The measurement has to end first, and then the tasks it posted are run, before the
        // points are saved.
        w.window->Modules().run.WaitForMeasurement();
        w.ui.RunPostedTasks();
        // The last number selects the file type: 3 for the CSV export here, 1 for the data file
        // further down.
        w.ui.QueueFileDialog({true, w.dir + "/" + name, name, w.dir, 3});
        w.ui.Command(ids::CmdSaveAs);
        std::ifstream in(w.dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_THAT(runAndExport("defaults.csv"),
                HasSubstr("\n# calibration,\"the instrument's defaults (no kvel.cal)\"\n"
                          "# potential_zero,\"0 0 0 0 0 0 0 0\"\n"));
    // Changed in the dialog but not saved; then saved.
    for (MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
        w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
            // Different values in the two rounds show that each run states the constants of its
            // own time and not those of the round before.
            d.Type(107, answer == MessageAnswer::No ? "0.25" : "0.5");
            d.Press(1);
        });
        w.ui.QueueAnswer(answer);
        w.ui.Command(ids::CmdPotentialCalibration);
        const std::string csv = runAndExport("run.csv");
        EXPECT_THAT(csv,
                    HasSubstr(answer == MessageAnswer::No
                                  ? "\n# calibration,\"changed in a calibration dialog, not "
                                    "saved\"\n# potential_zero,\"0.25 0 0 0 0 0 0 0\"\n"
                                  : "\n# calibration,\"" + w.dir +
                                        "/kvel.cal\"\n# potential_zero,\"0.5 0 0 0 0 0 0 0\"\n"))
            << csv.substr(0, 400);
    }
    // Opened from a data file: not recorded.
    w.ui.QueueFileDialog({true, w.dir + "/run.orx", "run.orx", w.dir, 1});
    // The same run is written as a data file and opened again, so the window's own constants are
    // still 0.5 when the second export says "not recorded".
    w.ui.Command(ids::CmdSaveAs);
    w.window->Modules().files.OpenNamed(w.dir + "/run.orx");
    w.ui.QueueFileDialog({true, w.dir + "/opened.csv", "opened.csv", w.dir, 3});
    w.ui.Command(ids::CmdSaveAs);
    std::ifstream in(w.dir + "/opened.csv", std::ios::binary);
    EXPECT_THAT(std::string(std::istreambuf_iterator<char>(in), {}),
                HasSubstr("\n# calibration,\"not recorded\"\n# potential_zero,\"not recorded\"\n"));
}

using DialogFaults = Calibration;

// Uses the fixture above under a second suite name. Two results that can be computed without a
// division by zero are refused all the same.
TEST_F(DialogFaults, AnImplausibleOrSaturatedResultIsRefusedAndNothingOfItIsStored) {
    // 1 uA Full with the 10 kOhm reference in place of the suggested 1 MOhm:
    // 10 mV where 1 V was expected.
    w.ui.OnDialog(CurrentCalibrationResource, [&](ScriptedDialog& d) {
        d.Select(104, 2);
        d.Click(102);
        EXPECT_EQ(d.Text(103), "1.00 M");
        // 1 uA through 10 kohm is 0.01 V. Against the expected 1 V that is 1 %, which the message
        // gives as -99.0 % off.
        std::vector<double> readings(2000, 0.0);
        readings.resize(4000, 0.01);
        w.driver.SetValueReadings(readings);
        d.Press(110);
        EXPECT_EQ(d.Text(106), "0.000000");
        EXPECT_EQ(d.Text(107), "1.000000");
        EXPECT_EQ(d.Text(105), "Current calibration");
        d.Press(1);
    });
    // The potential gain step on the 50 mV range, its input clipped at the
    // end of the range: 80 % of what was expected, just inside the window.
    w.ui.OnDialog(PotentialCalibrationResource, [&](ScriptedDialog& d) {
        d.Click(102);
        EXPECT_EQ(d.Text(103), "40");
        // One step of 32768 below the end of the 50 mV range, 49.998 mV. 40 / 49.998 is about
        // 0.80, so the check on the deviation lets it pass and the check for the end of the range
        // has to catch it.
        w.driver.SetValueReadings({0.05 * 32767 / 32768});
        d.Press(110);
        EXPECT_EQ(d.Text(108), "1.000000");
        d.Press(1);
    });
    w.ui.Command(ids::CmdCurrentCalibration);
    w.ui.Command(ids::CmdPotentialCalibration);
    const auto& boxes = w.ui.MessageBoxes();
    // A refusal and a save prompt for each command, in the order the commands are given and not in
    // that of the scripts.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].request.text, "The reading is -99.0 % off the expected value: check the "
                                     "reference resistor and its connection; nothing was changed.");
    EXPECT_EQ(boxes[0].request.caption, "Current calibration");
    EXPECT_EQ(boxes[0].request.icon, MessageIcon::Exclamation);
    EXPECT_EQ(boxes[1].request.text, "Save the calibration file KVEL.CAL?");
    EXPECT_THAT(boxes[2].request.text,
                HasSubstr("On the 50 mV range the input reads 49.998 mV, at the end of the range"));
    EXPECT_EQ(boxes[2].request.caption, "Potential calibration");
    // OK and Yes store nothing of the refused Executes.
    CalibrationTable saved;
    // The file does exist, since the prompts were answered with the default Yes, but it holds the
    // default constants.
    ASSERT_EQ(LoadCalibration(saved, w.dir).status, CalibrationLoad::Loaded);
    EXPECT_EQ(saved, CalibrationTable{});
    EXPECT_EQ(w.window->Calibration(), CalibrationTable{});
}

} // namespace
} // namespace orvanex
