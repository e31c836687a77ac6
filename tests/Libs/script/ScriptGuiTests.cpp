// The script editor over real files in a temporary scripts folder, and the variable display panel.
#include "CodeEditComponent.h"
#include "ScriptInterpreter.h"
#include "TestSupport.h"
#include "VariableDisplayTable.h"

#include <gtest/gtest.h>

namespace
{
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
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

juce::String message(const char* origin, const char* type, const char* action, const juce::String& data)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    o->setProperty("origin", origin);
    o->setProperty("action", action);
    o->setProperty("data", data);
    return juce::JSON::toString(juce::var(o));
}
}

TEST_F(ScriptGui, EditorLoadsSavesAndWritesAChangedScriptWhenDestroyed)
{
    const juce::File scripts(getScriptsFolder());
    ASSERT_TRUE(scripts.getFullPathName().startsWith(home.path().string()));
    {
        codeeditcomponent editor;
        editor.setSize(400, 300);
        EXPECT_EQ(editor.getSaveButton().getBounds(), juce::Rectangle<int>(300, 265, 90, 30));

        editor.setEditorName("New");
        EXPECT_EQ(editor.getScriptFile(), scripts.getChildFile("Script.c")) << "a new gauge edits the start-up script";
        EXPECT_TRUE(scripts.isDirectory());
        EXPECT_EQ(editor.getDocument().getAllContent(), codeeditcomponent::defaultText);
        EXPECT_TRUE(editor.getDocument().hasChangedSinceSavePoint());
        editor.getSaveButton().triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_EQ(scripts.getChildFile("Script.c").loadFileAsString(), codeeditcomponent::defaultText);

        ASSERT_TRUE(scripts.getChildFile("other.c").replaceWithText("int main() { return 0; }\n", false, false, nullptr));
        editor.setEditorName("other");
        EXPECT_FALSE(editor.getDocument().hasChangedSinceSavePoint());
        editor.setEditorName("");
        EXPECT_EQ(editor.getScriptFile(), scripts.getChildFile("other.c")) << "an empty name loads nothing";
        editor.getDocument().insertText(0, "/* edited */\n");
    }
    EXPECT_EQ(scripts.getChildFile("other.c").loadFileAsString(), "/* edited */\nint main() { return 0; }\n");
}

TEST_F(ScriptGui, VariableDisplayShowsUpdatesWithTheEndInView)
{
    variableDisplayTable panel;
    panel.setSize(200, 100);
    auto* editor = panel.getEditor();
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(5, 5, 190, 90));
    EXPECT_TRUE(editor->isReadOnly());

    const auto longText = juce::String::repeatedString("line of output\n", 200);
    panel.actionListenerCallback(message("DebugGauge", "VariableDisplay", "update", longText));
    EXPECT_EQ(editor->getText(), longText);
    EXPECT_EQ(editor->getCaretPosition(), longText.length());
    panel.actionListenerCallback(message("variableDisplayTable", "VariableDisplay", "update", "mine"));
    panel.actionListenerCallback(message("DebugGauge", "VariableDisplay", "other", "x"));
    panel.actionListenerCallback("not json");
    EXPECT_EQ(editor->getText(), longText);
    panel.actionListenerCallback(message("DebugGauge", "VariableDisplay", "update", ""));
    EXPECT_EQ(editor->getText(), "");
}
