// The script editor over real files in a temporary scripts folder, and the variable display panel.
#include "CodeEditComponent.h"
#include "JuceTestSupport.h"
#include "ScriptInterpreter.h"
#include "TestSupport.h"
#include "VariableDisplayTable.h"

#include "FileRead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives a test its own temporary home, so the editor works on real files there and not in the
// user's scripts folder. The order in SetUp matters: first the display check, then the
// environment, then the start of JUCE.
class ScriptGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    testsupport::TempDir home { "scriptgui" };
    // Held by pointer because a plain member would start JUCE before SetUp had checked the display
    // and set the environment. Declared after home, it is destroyed first, so the GUI shuts down
    // while the folder still exists.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// The first three parameters share one type, so swapped arguments still compile: the order is
// origin, type, action.
juce::String message(const char* origin, const char* type, const char* action, const juce::String& data)
{
    // The object is reference counted: the temporary var below takes it over and frees it once the
    // text is made.
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    o->setProperty("origin", origin);
    o->setProperty("action", action);
    o->setProperty("data", data);
    return juce::JSON::toString(juce::var(o));
}
}

TEST_F(ScriptGui, EditorSavesWithItsButtonAndAsksBeforeAnEditGoes)
{
    const juce::File scripts(getScriptsFolder());
    // Ends the test before anything is written if the folder does not lie in the temporary home.
    ASSERT_TRUE(scripts.getFullPathName().startsWith(home.path().string()));
    const auto other = scripts.getChildFile("other.c");
    {
        codeeditcomponent editor;
        editor.setSize(400, 300);
        // In a 400 by 300 editor the button ends at 390 and 295, which leaves 10 pixels to the
        // right edge and 5 to the bottom.
        EXPECT_EQ(editor.getSaveButton().getBounds(), juce::Rectangle<int>(300, 265, 90, 30));

        // A missing script shows the template, which is no edit: only the button writes it.
        editor.setEditorName("New");
        EXPECT_EQ(editor.getScriptFile(), scripts.getChildFile("Script.c")) << "a new gauge edits the start-up script";
        EXPECT_TRUE(scripts.isDirectory());
        EXPECT_EQ(editor.getDocument().getAllContent(), codeeditcomponent::defaultText);
        EXPECT_FALSE(editor.hasUnsavedEdits());
        // triggerClick only queues the click, so the message loop has to be pumped before the file
        // can be there.
        editor.getSaveButton().triggerClick();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return scripts.getChildFile("Script.c").exists(); }));
        EXPECT_EQ(scripts.getChildFile("Script.c").loadFileAsString(), codeeditcomponent::defaultText);

        // The null line ending keeps "\n" as written; JUCE's default of "\r\n" would break the
        // exact comparisons below.
        ASSERT_TRUE(other.replaceWithText("int main() { return 0; }\n", false, false, nullptr));
        editor.setEditorName("other");
        EXPECT_FALSE(editor.hasUnsavedEdits());
        editor.setEditorName("");
        EXPECT_EQ(editor.getScriptFile(), other) << "an empty name loads nothing";

        // Naming the script shown again keeps the edit; the button writes it once.
        editor.getDocument().insertText(0, "/* edited */\n");
        editor.setEditorName("other");
        EXPECT_EQ(editor.getDocument().getAllContent(), "/* edited */\nint main() { return 0; }\n");
        editor.getSaveButton().triggerClick();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return ! editor.hasUnsavedEdits(); }));
        EXPECT_EQ(other.loadFileAsString(), "/* edited */\nint main() { return 0; }\n");
        editor.getDocument().insertText(0, "/* again */\n");
    }
    // The editor went with an edit: nothing is written until the operator agrees.
    EXPECT_EQ(other.loadFileAsString(), "/* edited */\nint main() { return 0; }\n");
    // The editor is destroyed by now, so the question and the text it saves have to outlive it.
    ASSERT_TRUE(testsupport::answerAlert("Script not saved", "Save"));
    EXPECT_EQ(other.loadFileAsString(), "/* again */\n/* edited */\nint main() { return 0; }\n");

    // A template never edited goes without a word and without a file.
    {
        codeeditcomponent editor;
        editor.setEditorName("Missing");
    }
    // Gives a queued alert time to appear; without this the check for no alert would pass too
    // early.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(testsupport::alertTitled("Script not saved"), nullptr);
    EXPECT_FALSE(scripts.getChildFile("Missing.c").exists());
}

// A script gauge naming a named pipe held the window in the editor's reading until another
// program opened the pipe. The editor refuses it in words and shows nothing of it.
TEST_F(ScriptGui, TheEditorRefusesAScriptThatIsANamedPipe)
{
    const juce::File scripts(getScriptsFolder());
    ASSERT_TRUE(scripts.createDirectory());
    const auto pipe = scripts.getChildFile("pipe.c").getFullPathName().toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> done { false };
    // Frees a reader stuck on the pipe after 20 seconds, so a blocking editor fails the test
    // instead of hanging it. With no reader the non-blocking open just fails. Until the join
    // below, checks must be EXPECT: an ASSERT would return with the thread still joinable, which
    // ends the whole program.
    std::thread release([&] {
        testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    });
    juce::StringArray told;
    setUnreadableFileHandler([&](const juce::String& text) { told.add(text); });
    const auto start = juce::Time::getMillisecondCounter();
    {
        codeeditcomponent editor;
        editor.setEditorName("pipe");
        EXPECT_EQ(editor.getDocument().getAllContent(), "");
    }
    // The limit lies below the 20 seconds of the release thread, so an editor freed only by that
    // thread is still caught.
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 10000u);
    // Has to come before the join, which would otherwise wait out the 20 seconds.
    done = true;
    release.join();
    // The handler refers to the local list told, so it is removed before the list goes out of
    // scope.
    setUnreadableFileHandler(nullptr);
    EXPECT_EQ(told.joinIntoString("\n"), "The script " + juce::String(pipe) + " could not be read: it is not a regular file (a named pipe).");
}

TEST_F(ScriptGui, VariableDisplayShowsUpdatesWithTheEndInView)
{
    variableDisplayTable panel;
    panel.setSize(200, 100);
    auto* editor = panel.getEditor();
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(5, 5, 190, 90));
    EXPECT_TRUE(editor->isReadOnly());

    // 200 lines of 15 characters, line end included, make 3000; the caret must then stand at 3000,
    // the end of the text.
    const auto longText = juce::String::repeatedString("line of output\n", 200);
    panel.actionListenerCallback(message("DebugGauge", "VariableDisplay", "update", longText));
    EXPECT_EQ(editor->getText(), longText);
    EXPECT_EQ(editor->getCaretPosition(), longText.length());
    // Three messages that must change nothing: one with the panel's own name as origin, one with
    // another action, and one that is no JSON.
    panel.actionListenerCallback(message("variableDisplayTable", "VariableDisplay", "update", "mine"));
    panel.actionListenerCallback(message("DebugGauge", "VariableDisplay", "other", "x"));
    panel.actionListenerCallback("not json");
    EXPECT_EQ(editor->getText(), longText);
    // Empty data is a valid update that clears the panel, unlike the ignored messages above.
    panel.actionListenerCallback(message("DebugGauge", "VariableDisplay", "update", ""));
    EXPECT_EQ(editor->getText(), "");
}
