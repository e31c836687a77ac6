// The gauge kinds that keep histories or show text: the graph and the XY plot over long runs,
// the debug gauge and the variable box with their messages, the script gauge over the scripts
// folder and the GPS gauge over track files in the user folder.
#include "GaugeKindsTestSupport.h"
#include "QncRun.h"
#include "TestSupport.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gaugetest;

namespace
{
struct GaugeHistoryKinds : GaugeKindsTest
{
};

// Hears a gauge's own messages.
struct Heard : juce::ActionListener
{
    void actionListenerCallback(const juce::String& message) override { messages.add(parse(message)); }
    juce::StringArray data() const
    {
        juce::StringArray d;
        for (const auto& m : messages)
            d.add(m["data"].toString());
        return d;
    }
    juce::Array<juce::var> messages;
};

bool isBlue(juce::Colour c)
{
    return c.getBlue() > 200 && c.getRed() < 80 && c.getGreen() < 80;
}

void writeFile(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text, false, false, "\n"));
}

// A square route around (53.300 .. 53.310, -2.540 .. -2.530), with its header, three further
// lines, a first fix and one fix per corner.
juce::String squareRoute()
{
    return "time,latitude,longitude,GPS Quality\nunits\n-\n-\n"
           "0,53.300,-2.540,1\n1,53.310,-2.540,1\n2,53.310,-2.530,1\n3,53.300,-2.530,1\n";
}
} // namespace

TEST_F(GaugeHistoryKinds, TheGraphKeepsABoundedHistoryOverALongRunAndDrawsItAtItsEnds)
{
    auto& f = make(layout(3, 300, 125, R"("varName": "Temp", "minVal": 0.0, "maxVal": 100.0, "refreshTimer": 10)"));
    auto& graph = kindOf<GaugeGraphComponent>(f);
    EXPECT_TRUE(graph.isSampling());
    EXPECT_EQ(graph.getSamplePeriodMs(), 100);

    // The real timer samples: the write position moves on its own.
    const int start = graph.getSamples().writeIndex();
    ASSERT_TRUE(pumpUntil([&] { return graph.getSamples().writeIndex() >= start + 3; }, 5000));

    // A long run of every kind of value: the history keeps its size and its last samples.
    const juce::var values[] = { 50.0, 150.0, -20, "abc", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), "1e999", 1.0e300, "75" };
    for (int tick = 0; tick < 200000; ++tick)
    {
        variable("Temp") = values[tick % 10];
        graph.sample();
    }
    const float expected[] = { 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.75f };
    for (int back = 0; back < 10; ++back)
        EXPECT_EQ(graph.getSamples().newest(back), expected[9 - back]) << values[9 - back].toString();
    EXPECT_EQ(sizeof(gaugekinds::SampleRing), sizeof(float) * 2000 + sizeof(int));

    // 2000 samples at the bottom, then 20 at the top: the curve ends on the top line at the
    // right and lies on the bottom line further left (y 5 and 105 in a 125-pixel graph).
    variable("Temp") = 0;
    for (int i = 0; i < 2000; ++i)
        graph.sample();
    variable("Temp") = 1000;
    for (int i = 0; i < 20; ++i)
        graph.sample();
    auto image = picture(f);
    EXPECT_TRUE(isBlue(image.getPixelAt(280, 5)));
    EXPECT_TRUE(isBlue(image.getPixelAt(100, 105)));
    EXPECT_FALSE(isBlue(image.getPixelAt(100, 50)));
    EXPECT_EQ(image.getPixelAt(100, 50), juce::Colours::white) << "the plot area";
    EXPECT_EQ(image.getPixelAt(20, 60), juce::Colours::lightgrey) << "the face left of the plot";

    // An apply clears the history and keeps its position: the next sample is drawn at the
    // right edge next to zeros.
    const int position = graph.getSamples().writeIndex();
    edit(f, { { "refreshTimer", 4 } });
    EXPECT_EQ(graph.getSamplePeriodMs(), 250);
    EXPECT_EQ(graph.getSamples().writeIndex(), position);
    EXPECT_EQ(graph.getSamples().newest(0), 0.0f);
    graph.sample();
    EXPECT_EQ(graph.getSamples().newest(0), 1.0f);
    EXPECT_EQ(graph.getSamples().newest(1), 0.0f);

    edit(f, { { "refreshTimer", 3 } });
    EXPECT_EQ(graph.getSamplePeriodMs(), 333);
    edit(f, { { "refreshTimer", 0 } });
    EXPECT_FALSE(graph.isSampling());
    EXPECT_TRUE(picture(f).isValid()) << "a still graph draws without a time span";

    // A minimum above the maximum puts every sample on the bottom line; equal limits too.
    edit(f, { { "minVal", 80.0 }, { "maxVal", 20.0 } });
    graph.sample();
    EXPECT_EQ(graph.getSamples().newest(0), 0.0f);
    edit(f, { { "minVal", 5.0 }, { "maxVal", 5.0 } });
    graph.sample();
    EXPECT_EQ(graph.getSamples().newest(0), 0.0f);

    // A layout entry without "refreshTimer" samples nothing; one without "maxVal" has 0 and 0.
    auto& still = make(layout(3, 300, 125, R"("varName": "Temp")"));
    EXPECT_FALSE(kindOf<GaugeGraphComponent>(still).isSampling());
    EXPECT_EQ(still.getGaugeProperty("maxVal"), juce::var(0.0));

    // Wider than its history: the curve starts at x 2000, the plot right of it stays white.
    view->setSize(2400, 1000);
    auto& wide = make(layout(3, 2200, 125, R"("varName": "Temp", "maxVal": 100.0)"));
    auto& wideGraph = kindOf<GaugeGraphComponent>(wide);
    variable("Temp") = 100;
    wideGraph.sample();
    image = picture(wide);
    EXPECT_TRUE(isBlue(image.getPixelAt(1999, 5)));
    EXPECT_EQ(image.getPixelAt(2100, 5 + 1), juce::Colours::white);
}

TEST_F(GaugeHistoryKinds, TheXYPlotShowsItsLastTwentyPairsTheNewestInBlue)
{
    auto& f = make(layout(4, 300, 125, R"("varName": "X", "varName2": "Y", "minValX": 0.0, "maxValX": 100.0, "minValY": 0.0, "maxValY": 100.0, "refreshTimer": 10)"));
    auto& plot = kindOf<GaugeXYPlotComponent>(f);
    EXPECT_TRUE(plot.isSampling());
    EXPECT_EQ(plot.getSamplePeriodMs(), 100);

    for (int i = 1; i <= 21; ++i)
    {
        variable("X") = i;
        variable("Y") = 200 - i;   // above the range: clamped to 100
        plot.sample();
    }
    EXPECT_EQ(plot.getPairs().newest(0), std::make_pair(21.0f, 100.0f));
    EXPECT_EQ(plot.getPairs().newest(19), std::make_pair(2.0f, 100.0f)) << "the 21st pair took the oldest's place";

    // The newest pair (50, 50) in blue at (50 + 245 / 2, 100 / 2), the one before in grey.
    variable("X") = 20;
    variable("Y") = 80;
    plot.sample();
    variable("X") = 50;
    variable("Y") = 50;
    plot.sample();
    auto image = picture(f);
    EXPECT_TRUE(isBlue(image.getPixelAt(172 + 2, 50 + 2)));
    const auto older = gaugekinds::plotPoint(20.0f, 80.0f, plot.ranges(), 300, 125);
    EXPECT_EQ(image.getPixelAt(older.x + 2, older.y + 2), juce::Colours::lightgrey);

    // Long runs of values that are no numbers keep 20 pairs inside the ranges.
    for (int i = 0; i < 100000; ++i)
    {
        variable("X") = i % 2 == 0 ? juce::var(std::numeric_limits<double>::quiet_NaN()) : juce::var("junk");
        variable("Y") = i % 3 == 0 ? juce::var(std::numeric_limits<double>::infinity()) : juce::var(-1.0e300);
        plot.sample();
    }
    for (int back = 0; back < 20; ++back)
    {
        const auto pair = plot.getPairs().newest(back);
        EXPECT_EQ(pair.first, 0.0f);
        EXPECT_TRUE(pair.second == 0.0f || pair.second == 100.0f);
    }
    // Equal limits draw every pair at the low edge.
    edit(f, { { "minValX", 7.0 }, { "maxValX", 7.0 } });
    plot.sample();
    EXPECT_TRUE(picture(f).isValid());
    EXPECT_TRUE(isBlue(picture(f).getPixelAt(50 + 2, 100 + 2)) || isBlue(picture(f).getPixelAt(50 + 2, 0 + 2)));

    // An apply empties the pairs; a record without "refreshTimer" samples nothing.
    edit(f, { { "refreshTimer", 5 } });
    EXPECT_EQ(plot.getSamplePeriodMs(), 200);
    EXPECT_EQ(plot.getPairs().newest(0), std::make_pair(0.0f, 0.0f));
    auto& still = make(layout(4, 300, 125, R"("varName": "X", "varName2": "Y")"));
    EXPECT_FALSE(kindOf<GaugeXYPlotComponent>(still).isSampling());
}

TEST_F(GaugeHistoryKinds, TheDebugGaugeShowsItsVariableOnEveryWriteAndOnlyWhileItListens)
{
    variable("Note") = "hello";
    Heard first;
    auto& f = make(layout(11, 200, 100, R"("varName": "Note")"));
    auto& debug = kindOf<GaugeDebugComponent>(f);
    debug.addActionListener(&first);
    // Restored: the text shows without any change of the variable.
    ASSERT_TRUE(pumpUntil([&] { return debug.getDisplay().getEditor()->getText() == "hello"; }));

    // The same value written again still announces it.
    variable("Note") = "hello";
    ASSERT_TRUE(pumpUntil([&] { return first.messages.size() == 1; }));
    EXPECT_EQ(juce::JSON::toString(first.messages[0], true),
              R"({"type": "VariableDisplay", "origin": "GaugeDebugComponent", "action": "update", "data": "hello"})");

    // A second debug gauge of the same variable: its restore reaches the first one too.
    auto& second = make(layout(11, 200, 100, R"("varName": "Note")"));
    ASSERT_TRUE(pumpUntil([&] { return first.messages.size() >= 2; }));
    EXPECT_EQ(first.data()[1], "hello");
    ASSERT_TRUE(pumpUntil([&] { return kindOf<GaugeDebugComponent>(second).getDisplay().getEditor()->getText() == "hello"; }));

    // A number shows as its decimal text.
    variable("Note") = 42;
    ASSERT_TRUE(pumpUntil([&] { return debug.getDisplay().getEditor()->getText() == "42"; }));

    // While the settings dialog is open the gauge hears nothing; closing it (without Ok) shows
    // the current value again.
    first.messages.clear();
    f.handleMenuResult(1);
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(debug.isListening());
    variable("Note") = "while open";
    EXPECT_TRUE(closeDialog(dialog));
    EXPECT_TRUE(debug.isListening());
    ASSERT_TRUE(pumpUntil([&] { return debug.getDisplay().getEditor()->getText() == "while open"; }));
    EXPECT_EQ(first.data().joinIntoString("|"), "while open") << "one message, from the rebinding";

    // Another variable from the dialog: the old one is no longer heard.
    edit(f, { { "VarName", "Other" } });
    ASSERT_TRUE(pumpUntil([&] { return debug.getDisplay().getEditor()->getText().isEmpty(); })) << "the new variable is empty";
    first.messages.clear();
    variable("Note") = "old";
    variable("Other") = "new";
    ASSERT_TRUE(pumpUntil([&] { return debug.getDisplay().getEditor()->getText() == "new"; }));
    EXPECT_EQ(first.data().joinIntoString("|"), "new");

    // A new source key in the gauge's own window moves the listener; another window's does
    // nothing.
    f.getGauge()->rebindSource("Cam", "K1");
    EXPECT_EQ(debug.getSourceKey(), "G11");
    f.getGauge()->rebindSource("Global", "K2");
    EXPECT_EQ(debug.getSourceKey(), "K2");
    EXPECT_TRUE(debug.isListening());

    // A deleted gauge leaves nothing behind with the variable.
    debug.removeActionListener(&first);
    remove(f);
    variable("Other") = "after";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST_F(GaugeHistoryKinds, TheVariableBoxListsTheVariablesLinesAndCopiesThem)
{
    auto& f = make(layout(12, 600, 400, R"("varName": "Lines")"));
    auto& varBox = kindOf<GaugeVarBoxComponent>(f);
    auto& box = varBox.getBox();
    EXPECT_TRUE(box.getLines().isEmpty());
    EXPECT_TRUE(picture(f).isValid()) << "an empty frame";

    variable("Lines") = "first line\nsecond line\nthird line";
    ASSERT_TRUE(pumpUntil([&] { return box.getLines().size() == 3; }));
    EXPECT_EQ(box.getLines()[1], "second line");
    EXPECT_EQ(box.getFirstLine(), 0);
    // Black text in the framed list.
    const auto image = picture(box);
    int ink = 0;
    for (int y = 5; y < 40; ++y)
        for (int x = 6; x < 120; ++x)
            ink += image.getPixelAt(x, y).getBrightness() < 0.3f && image.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT(ink, 30);

    // The slider counts back from the end; the list never scrolls past either end.
    box.getScrollSlider().setValue(1.0, juce::sendNotificationSync);
    EXPECT_EQ(box.getFirstLine(), 2);
    box.getScrollSlider().setValue(100.0, juce::sendNotificationSync);
    EXPECT_EQ(box.getFirstLine(), 0);
    box.getScrollSlider().setValue(0.0, juce::sendNotificationSync);
    EXPECT_EQ(box.getFirstLine(), 2);

    box.getCopyButton().triggerClick();
    ASSERT_TRUE(pumpUntil([] { return juce::SystemClipboard::getTextFromClipboard() == "first line\nsecond line\nthird line"; }));

    // Its range settings are the dialog's only: answered, never saved.
    EXPECT_EQ(f.getGaugeProperty("minVal"), juce::var(0.0));
    f.setGaugeProperty("maxVal", 50);
    EXPECT_EQ(f.getGaugeProperty("maxVal"), juce::var(50.0));
    const auto saved = f.saveLayout();
    EXPECT_FALSE(saved.hasProperty("minVal"));
    EXPECT_FALSE(saved.hasProperty("maxVal"));
}

TEST_F(GaugeHistoryKinds, TheScriptGaugeEditsAScriptOfTheScriptsFolderOnly)
{
    const auto scripts = userFile("scripts");
    writeFile(scripts.getChildFile("Script.c"), "int main() { return 1; }\n");
    writeFile(scripts.getChildFile("Lights.c"), "int main() { return 2; }\n");

    // A drop opens the start-up script; the caption is its name.
    auto& f = make(drop(13));
    auto& gauge = kindOf<GaugeCodeEditComponent>(f);
    EXPECT_EQ(gauge.getEditor().getDocument().getAllContent(), "int main() { return 1; }\n");
    EXPECT_EQ(f.getGaugeProperty("VarName"), juce::var("Script"));

    const struct
    {
        const char* name;
        juce::String text;
        juce::File file;
    } cases[] = {
        { "New", "int main() { return 1; }\n", scripts.getChildFile("Script.c") },
        { "Lights", "int main() { return 2; }\n", scripts.getChildFile("Lights.c") },
        { "Missing", codeeditcomponent::defaultText, scripts.getChildFile("Missing.c") },
        // A name from a file that reaches out of the folder stays inside it.
        { "../../Lights", "int main() { return 2; }\n", scripts.getChildFile("Lights.c") },
    };
    for (const auto& c : cases)
    {
        auto& g = make(layout(13, 600, 400, R"("varName": ")" + juce::String(c.name) + "\""));
        auto& editor = kindOf<GaugeCodeEditComponent>(g).getEditor();
        EXPECT_EQ(editor.getDocument().getAllContent(), c.text) << c.name;
        EXPECT_EQ(editor.getScriptFile(), c.file) << c.name;
        EXPECT_EQ(g.getGaugeProperty("VarName"), juce::var(c.name)) << "the caption keeps the name";
    }

    // An empty name keeps what the editor shows.
    edit(f, { { "VarName", "" } });
    EXPECT_EQ(gauge.getEditor().getDocument().getAllContent(), "int main() { return 1; }\n");

    // The editor's button saves into the scripts folder.
    edit(f, { { "VarName", "Lights" } });
    EXPECT_EQ(gauge.getEditor().getDocument().getAllContent(), "int main() { return 2; }\n");
    gauge.getEditor().getDocument().replaceAllContent("int main() { return 4; }\n");
    gauge.getEditor().getSaveButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return scripts.getChildFile("Lights.c").loadFileAsString() == "int main() { return 4; }\n"; }));
    EXPECT_FALSE(userFile("Lights.c").exists());
    EXPECT_EQ(juce::JSON::toString(f.saveLayout()["varName"]), "\"Lights\"");
}

TEST_F(GaugeHistoryKinds, TheScriptGaugeKeepsEditsAcrossItsDialogAndWritesOnlyWhatTheOperatorAgreesTo)
{
    const auto scripts = userFile("scripts");
    const auto lights = scripts.getChildFile("Lights.c"), startUp = scripts.getChildFile("Script.c");
    writeFile(startUp, "int main() { return 1; }\n");
    writeFile(lights, "int main() { return 2; }\n");
    auto& f = make(layout(13, 600, 400, R"("varName": "Lights")"));
    auto& editor = kindOf<GaugeCodeEditComponent>(f).getEditor();
    const juce::String edited = "int main() { return 3; }\n";
    editor.getDocument().replaceAllContent(edited);

    // However the settings dialog closes, and with only the opacity changed, the edit stays
    // in the editor and the file stays as it was.
    for (const char* how : { "Ok", "Escape", "close button" })
    {
        auto* window = GaugeEditComponent::launch(f);
        ASSERT_NE(window, nullptr);
        auto* dialog = dynamic_cast<GaugeEditComponent*>(window->getContentComponent());
        ASSERT_NE(dialog, nullptr);
        dialog->getOpaquenessSlider().setValue(0.5, juce::sendNotificationSync);
        juce::Component::SafePointer<juce::DialogWindow> alive(window);
        if (juce::String(how) == "Ok")
            dialog->getOkButton().triggerClick();
        else if (juce::String(how) == "Escape")
            static_cast<juce::Component*>(window)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        else
            static_cast<juce::DocumentWindow*>(window)->closeButtonPressed();
        ASSERT_TRUE(pumpUntil([&] { return alive == nullptr; })) << how;
        EXPECT_EQ(editor.getDocument().getAllContent(), edited) << how;
        EXPECT_EQ(lights.loadFileAsString(), "int main() { return 2; }\n") << how;
        EXPECT_EQ(f.getGaugeProperty("VarName"), juce::var("Lights")) << how;
        EXPECT_EQ(testsupport::alertTitled("Script not saved"), nullptr) << how << ": nothing to ask";
    }

    // Another script chosen: the edit is offered for saving. Discard leaves the file; Save writes it.
    edit(f, { { "VarName", "Script" } });
    EXPECT_EQ(editor.getDocument().getAllContent(), "int main() { return 1; }\n");
    ASSERT_TRUE(testsupport::answerAlert("Script not saved", "Discard"));
    EXPECT_EQ(lights.loadFileAsString(), "int main() { return 2; }\n");
    editor.getDocument().replaceAllContent("int main() { return 5; }\n");
    edit(f, { { "VarName", "Lights" } });
    ASSERT_TRUE(testsupport::answerAlert("Script not saved", "Save"));
    EXPECT_EQ(startUp.loadFileAsString(), "int main() { return 5; }\n");
    EXPECT_EQ(editor.getDocument().getAllContent(), "int main() { return 2; }\n");

    // A gauge over a missing script goes without writing its template; one with an edit asks.
    auto& missing = make(layout(13, 600, 400, R"("varName": "Missing")"));
    EXPECT_EQ(kindOf<GaugeCodeEditComponent>(missing).getEditor().getDocument().getAllContent(), codeeditcomponent::defaultText);
    remove(missing);
    testsupport::pump(50);
    EXPECT_EQ(testsupport::alertTitled("Script not saved"), nullptr);
    EXPECT_FALSE(scripts.getChildFile("Missing.c").exists());
    editor.getDocument().replaceAllContent("int main() { return 6; }\n");
    remove(f);
    EXPECT_EQ(lights.loadFileAsString(), "int main() { return 2; }\n") << "nothing written without asking";
    ASSERT_TRUE(testsupport::answerAlert("Script not saved", "Save"));
    EXPECT_EQ(lights.loadFileAsString(), "int main() { return 6; }\n");
}

// The script gauge says what the script thread did with the script it shows: a script that
// stopped at an error names the line and the reason (with what to do for the two errors a new
// script meets first), in red; one mended with the gauge's own button says that it ended.
TEST_F(GaugeHistoryKinds, TheScriptGaugeSaysWhereAndWhyItsScriptStopped)
{
    const auto scripts = userFile("scripts");
    writeFile(scripts.getChildFile("Script.c"), "int main()\n{\n    setintsysvar(\"Speed\", 1);\n    return 0;\n}\n");
    writeFile(scripts.getChildFile("Lights.c"), "int main() { return 0; }\n");
    auto& f = make(drop(13));
    auto& editor = kindOf<GaugeCodeEditComponent>(f).getEditor();
    auto& other = kindOf<GaugeCodeEditComponent>(make(layout(13, 600, 400, R"("varName": "Lights")"))).getEditor();
    EXPECT_EQ(editor.getStatusText(), "") << "nothing ran yet";

    ScriptRunOptions options;
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    QncRun thread(scripts.getChildFile("Script.c").getFullPathName(), options);
    const juce::String stopped = "Script.c stopped at line 3: unknown function (error 48). Console functions need #include <qnc.h> at the top.";
    ASSERT_TRUE(pumpUntil([&] { return editor.getStatusText() == stopped; }, 20000)) << editor.getStatusText();
    EXPECT_EQ(other.getStatusText(), "") << "another script's editor";
    // Shown beside the button, in red.
    const auto line = editor.getLocalBounds().removeFromBottom(35).withTrimmedRight(110).reduced(5);
    const auto image = picture(f);
    int red = 0;
    for (int y = line.getY(); y < line.getBottom(); ++y)
        for (int x = line.getX(); x < line.getRight(); ++x)
        {
            const auto c = image.getPixelAt(editor.getX() + f.getGauge()->getX() + x, editor.getY() + f.getGauge()->getY() + y);
            red += c.getRed() > 150 && c.getGreen() < 120 && c.getBlue() < 120 ? 1 : 0;
        }
    EXPECT_GT(red, 50);

    // Mended in the editor and run again with its button.
    editor.getDocument().replaceAllContent("#include <qnc.h>\nint main()\n{\n    setintsysvar(\"Speed\", 1);\n    return 0;\n}\n");
    editor.getSaveButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return editor.getStatusText() == "Script.c ended."; }, 20000)) << editor.getStatusText();

    // A last line without a line end.
    editor.getDocument().replaceAllContent("#include <qnc.h>\nint main()\n{\n    return 0;\n}");
    editor.getSaveButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return editor.getStatusText().startsWith("Script.c stopped at line 5: line too long (error 60)."); }, 20000))
        << editor.getStatusText();
    EXPECT_TRUE(editor.getStatusText().endsWith("Every line, the last one too, must end with a line end."));
    EXPECT_EQ(other.getStatusText(), "");
}

TEST_F(GaugeHistoryKinds, TheGpsGaugeDrawsItsTrackFileAndThePositionOfItsVariables)
{
    writeFile(userFile("Track.map"), squareRoute());
    LogLines log;
    auto& f = make(drop(14));
    auto& gps = kindOf<GaugeGpsComponent>(f);
    auto& track = gps.getTrackView();
    ASSERT_TRUE(track.isTrackValid()) << log.all();
    EXPECT_TRUE(log.all().contains("Map found <" + userFile("Track.map").getFullPathName() + ">"));
    EXPECT_TRUE(log.all().contains("GPSTrack set"));
    EXPECT_EQ(track.getBounds(), juce::Rectangle<int>(0, 0, 200, 180));
    EXPECT_EQ(track.getTrack().points.size(), 4u);
    EXPECT_TRUE(gps.isRunning());

    // The route in grey: the middle of the square's left side (x 5) and of its top (y 0 + margin).
    auto grey = [](juce::Colour c) { return std::abs(c.getRed() - 0x80) < 12 && std::abs(c.getGreen() - 0x80) < 12 && std::abs(c.getBlue() - 0x80) < 12; };
    const auto& l = track.getLimits();
    auto at = [&](double lat, double lon) { return gaugekinds::trackPoint(lat, lon, l, 200, 180); };
    auto image = picture(f);
    const auto left = at(53.305, -2.540), right = at(53.305, -2.530);
    EXPECT_TRUE(grey(image.getPixelAt(juce::roundToInt(left.x), juce::roundToInt(left.y))));
    EXPECT_TRUE(grey(image.getPixelAt(juce::roundToInt(right.x), juce::roundToInt(right.y))));
    EXPECT_TRUE(near(image.getPixelAt(100, 90), faceColour, 8)) << "the face shows inside the route";

    // The position of the latitude and longitude variables (the "Main" window does not exist;
    // the global store does): a blue dot while it lies inside the route's limits.
    edit(f, { { "WindowName", "Global" }, { "VarName2", "Lat" }, { "VarName3", "Long" } });
    const struct
    {
        juce::var lat, lon;
        bool dot;
    } cases[] = {
        { "53.305", "2.535W", true }, { 53.305, -2.535, true }, { "53:18:18", "2:32:06W", true },
        { "53.305", "2.535", false },   // east of Greenwich: outside the route
        { "", "-2.535", false }, { "nan", "-2.535", false }, { std::numeric_limits<double>::infinity(), -2.535, false },
    };
    for (const auto& c : cases)
    {
        variable("Lat") = c.lat;
        variable("Long") = c.lon;
        gps.updatePosition();
        image = picture(f);
        const auto p = track.getCurrentPosition();
        bool dot = false;
        if (p)
        {
            const auto d = at(p->first, p->second);
            dot = isBlue(image.getPixelAt(juce::roundToInt(d.x) + 4, juce::roundToInt(d.y)));
        }
        EXPECT_EQ(dot, c.dot) << c.lat.toString() << ", " << c.lon.toString();
    }
    // The timer reads the position on its repaint ticks.
    variable("Lat") = "53.301";
    variable("Long") = "2.539W";
    ASSERT_TRUE(pumpUntil([&] { return track.getCurrentPosition() && std::abs(track.getCurrentPosition()->first - 53.301) < 1e-9; }));

    // A missing file changes nothing; a file without a header line leaves the track invalid
    // and drawn empty from the next resize.
    edit(f, { { "VarName", "Nowhere" } });
    EXPECT_TRUE(log.all().contains("Map <" + userFile("Nowhere.map").getFullPathName() + "> not found"));
    EXPECT_TRUE(track.isTrackValid());
    // Neither a named pipe nor a link to a device is read (the pipe held the window until
    // another program opened it): as a file that cannot be read, they leave no track.
    {
        const auto pipe = userFile("Pipe.map").getFullPathName().toStdString();
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        ASSERT_EQ(::symlink("/dev/zero", userFile("Zero.map").getFullPathName().toRawUTF8()), 0);
        std::atomic<bool> done { false };
        std::thread release([&] {
            testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
        });
        const auto start = juce::Time::getMillisecondCounter();
        edit(f, { { "VarName", "Pipe" } });
        edit(f, { { "VarName", "Zero" } });
        EXPECT_LT(juce::Time::getMillisecondCounter() - start, 10000u);
        done = true;
        release.join();
        EXPECT_TRUE(log.all().contains("GPSTrack: map <" + userFile("Pipe.map").getFullPathName()
                                       + "> cannot be read: it is not a regular file (a named pipe)"));
        EXPECT_TRUE(log.all().contains("GPSTrack: map <" + userFile("Zero.map").getFullPathName()
                                       + "> cannot be read: it is not a regular file (a device)"));
        EXPECT_FALSE(track.isTrackValid());
    }
    writeFile(userFile("Broken.map"), juce::String::repeatedString("no header here\n", 60));
    edit(f, { { "VarName", "Broken" } });
    EXPECT_FALSE(track.isTrackValid());
    f.setSize(220, 220);
    EXPECT_TRUE(track.getPath().isEmpty());

    // A name reaching out of the folder reads the file of its own name inside it.
    edit(f, { { "VarName", "../../Track" } });
    EXPECT_TRUE(track.isTrackValid());
    EXPECT_EQ(track.getMapFile(), userFile("Track.map"));

    // A layout entry without "refreshTimer": no timer, the track still read.
    auto& still = make(layout(14, 200, 200, R"("varName": "Track", "varName2": "Lat", "varName3": "Long")"));
    EXPECT_FALSE(kindOf<GaugeGpsComponent>(still).isRunning());
    EXPECT_TRUE(kindOf<GaugeGpsComponent>(still).getTrackView().isTrackValid());
}

TEST_F(GaugeHistoryKinds, AGpsTrackOfAnyLengthStaysWithinItsBoundAndDraws)
{
    // 400000 fixes along a diagonal, with a stretch without a fix in the middle.
    juce::String text = "time,latitude,longitude,GPS Quality\n-\n-\n-\n";
    juce::MemoryOutputStream out;
    out << text;
    const int rows = 400000;
    for (int i = 0; i < rows; ++i)
    {
        const bool fix = i < 150000 || i > 160000;
        out << i << "," << juce::String(53.0 + i * 2.5e-7, 7) << "," << juce::String(-2.6 + i * 2.5e-7, 7) << "," << (fix ? "1" : "0") << "\n";
    }
    const auto file = userFile("Long.map");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithData(out.getData(), out.getDataSize()));

    auto& f = make(layout(14, 300, 300, R"("varName": "Long", "refreshTimer": 10)"));
    auto& track = kindOf<GaugeGpsComponent>(f).getTrackView();
    ASSERT_TRUE(track.isTrackValid());
    EXPECT_LE((int) track.getTrack().points.size(), gaugekinds::GpsTrack::maxPoints);
    EXPECT_EQ(track.getTrack().pointsRead, rows - 10001 - 1) << "the 10001 rows without a fix and the one after them are dropped";
    EXPECT_NEAR(track.getLimits().minLatitude, 53.0 - 0.001, 1e-6);
    EXPECT_NEAR(track.getLimits().maxLatitude, 53.0 + (rows - 1) * 2.5e-7 + 0.001, 1e-5);
    // The diagonal from lower left to upper right, drawn in grey.
    const auto image = picture(f);
    const auto middle = gaugekinds::trackPoint(53.05, -2.55, track.getLimits(), 300, 280);
    const auto c = image.getPixelAt(juce::roundToInt(middle.x), juce::roundToInt(middle.y));
    EXPECT_NEAR(c.getRed(), 0x80, 12);
    EXPECT_NEAR(c.getBlue(), 0x80, 12);
}
