// The keyboard of the text dialogs, driven through the X server's own keyboard on an X server of
// the test program's own: the dialog's window gets the keyboard as a window manager gives it to
// a window that opens, and the keys go wherever the framework put the keyboard focus.
#include "AlmRsvrEditComponent.h"
#include "DecoderSiteEditComponent.h"
#include "LayoutEditComponent.h"
#include "LayoutTabbedBar.h"
#include "ProgramOptionMenu.h"
#include "RealMouse.h"
#include "RenameFolderComponent.h"
#include "SiteEditComponent.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "XInputEvents.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::RealMouse;

struct DialogKeyboard : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        ASSERT_TRUE(xinput::available()) << "no XTest extension";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
        SysVarStoreVer2::setGlobalStore(&global);
    }
    void TearDown() override
    {
        SysVarStoreVer2::setGlobalStore(nullptr);
        framework = nullptr;
        xinput::forget();
    }

    static juce::DialogWindow* dialogTitled(const juce::String& title)
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
                if (window->getName() == title && window->isShowing())
                    return window;
        return nullptr;
    }
    // Once the dialog's window shows, the X server gives it the keyboard, as a window manager
    // does; the keys then go where the framework puts the keyboard focus. The pointer then moves
    // into the window: once the framework has seen that, it has seen the focus come before it.
    static testing::AssertionResult giveKeyboardTo(const juce::String& title)
    {
        juce::DialogWindow* window = nullptr;
        if (! RealMouse::seen([&] { return (window = dialogTitled(title)) != nullptr && window->getPeer() != nullptr; }, 10000))
            return testing::AssertionFailure() << "no \"" << title << "\" window";
        const auto handle = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
        if (! RealMouse::seen([&] { return testsupport::focusWindow(title.toStdString()) == handle; }, 10000))
            return testing::AssertionFailure() << "the X server does not list \"" << title << "\"";
        struct Moves : juce::MouseListener
        {
            explicit Moves(juce::Component& w) : window(w) {}
            void mouseMove(const juce::MouseEvent& e) override { seen = seen || e.eventComponent == &window || window.isParentOf(e.eventComponent); }
            void mouseEnter(const juce::MouseEvent& e) override { mouseMove(e); }
            juce::Component& window;
            bool seen = false;
        } moves(*window);
        juce::Desktop::getInstance().addGlobalMouseListener(&moves);
        const auto centre = window->getScreenBounds().getCentre();
        xinput::moveTo(0, 0);
        xinput::moveTo(centre.x, centre.y);
        xinput::sync();
        const bool seen = RealMouse::seen([&] { return moves.seen; }, 10000);
        juce::Desktop::getInstance().removeGlobalMouseListener(&moves);
        if (! seen)
            return testing::AssertionFailure() << "the pointer never came into \"" << title << "\"";
        return testing::AssertionSuccess();
    }
    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    // Types into the field that has the keyboard, then presses the key that ends the dialog.
    static testing::AssertionResult typeInto(juce::TextEditor& field, const std::string& text)
    {
        if (! RealMouse::seen([&] { return focused() == &field; }, 10000))
            return testing::AssertionFailure() << "the keyboard is at "
                                               << (focused() != nullptr ? focused()->getName() + " (" + typeid(*focused()).name() + ")" : juce::String("nothing"))
                                               << ", not in the first field";
        const auto before = field.getText();
        xinput::type(text);
        if (! RealMouse::seen([&] { return field.getText().length() == before.length() + (int) text.size(); }, 10000))
            return testing::AssertionFailure() << "the field shows \"" << field.getText() << "\"";
        return testing::AssertionSuccess();
    }

    testsupport::TempDir home { "dialog-keys" };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    SysVarStoreVer2 global;
};

// The dialog in a window that owns it, as the console's openers launch their dialogs: Escape
// closes it as its close button does, with a native title bar. `result` is what it ended with.
struct Launched
{
    juce::Component::SafePointer<juce::DialogWindow> window;
    std::shared_ptr<int> result = std::make_shared<int>(-1);
};
Launched launch(juce::Component* content, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content);
    options.dialogTitle = title;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    Launched launched;
    launched.window = options.launchAsync();
    auto result = launched.result;
    juce::ModalComponentManager::getInstance()->attachCallback(launched.window,
                                                               juce::ModalCallbackFunction::create([result](int r) { *result = r; }));
    return launched;
}
} // namespace

// Each text dialog opens with the keyboard in its first field (a read-only field is passed
// over), Return does what its confirming button does and Escape closes it with 0, a field
// having the keyboard: the window took the keyboard itself as it opened and the typing went
// nowhere, and a field kept Escape and Return for itself.
TEST_F(DialogKeyboard, TextDialogsTakeTheKeyboardInTheirFirstFieldReturnConfirmsAndEscapeCloses)
{
    LayoutTabbedBar bar;
    struct Case
    {
        const char* title;
        std::function<juce::Component*()> make;
        std::function<juce::TextEditor&(juce::Component&)> firstField;
        std::string typed;
    };
    const Case cases[] = {
        { "Rename Layout", [&] { return new LayoutEditComponent(&bar); },
          [](juce::Component& d) -> juce::TextEditor& { return *dynamic_cast<LayoutEditComponent&>(d).nameEditor; }, "evening" },
        { "Rename", [] { return new RenameFolderComponent("North"); },
          [](juce::Component& d) -> juce::TextEditor& { return *dynamic_cast<RenameFolderComponent&>(d).nameEditor; }, "gate" },
        { "Program Options",
          [] {
              auto* options = new ProgramOptionMenu();
              options->setSize(800, 400);
              options->setMaxReplaySegments(6);
              return options;
          },
          [](juce::Component& d) -> juce::TextEditor& {
              return *dynamic_cast<ProgramOptionGeneral*>(dynamic_cast<ProgramOptionMenu&>(d).getTabs()->getTabContentComponent(0))->replayEditor;
          },
          "3" },
        { "Alarm Receiver", [] { return new AlmRsvrEditComponent(); },
          [](juce::Component& d) -> juce::TextEditor& { return *dynamic_cast<AlmRsvrEditComponent&>(d).portEditor; }, "2323" },
        { "Site", [] { return new SiteEditComponent(juce::JSON::parse(R"({"name": "Depot", "url": "10.0.0.5"})")); },
          [](juce::Component& d) -> juce::TextEditor& { return dynamic_cast<SiteEditComponent&>(d).editor("name"); }, " North" },
        { "Decoder Site", [] { return new DecoderSiteEditComponent(juce::JSON::parse(R"({"site_id": "S9"})")); },
          [](juce::Component& d) -> juce::TextEditor& { return *dynamic_cast<DecoderSiteEditComponent&>(d).userEditor; }, "admin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        for (const char* end : { "Return", "Escape" })
        {
            SCOPED_TRACE(end);
            bar.setPendingName("kept");
            auto* dialog = c.make();
            auto& field = c.firstField(*dialog);
            auto shown = launch(dialog, c.title);
            ASSERT_TRUE(giveKeyboardTo(c.title));
            ASSERT_TRUE(typeInto(field, c.typed));
            const auto typed = field.getText();
            xinput::key(end);
            ASSERT_TRUE(RealMouse::seen([&] { return *shown.result >= 0; }, 10000)) << end << " left the dialog open";
            EXPECT_EQ(*shown.result, juce::String(end) == "Return" ? 1 : 0);
            if (juce::String(c.title) == "Rename Layout")
            {
                EXPECT_EQ(bar.getPendingName(), juce::String(end) == "Return" ? typed : "kept") << "what Ok hands on, and only Ok";
            }
            ASSERT_TRUE(RealMouse::seen([&] { return shown.window == nullptr; }, 10000));
        }
    }
}

// The tab bar's "Rename" as the operator meets it: the name typed at once and Return rename the
// layout's file; Escape leaves it as it was.
TEST_F(DialogKeyboard, RenameLayoutTakesTheTypedNameOnReturnAndNothingOnEscape)
{
    const auto folder = getUserFolder();
    ASSERT_TRUE(folder.getChildFile("night.json").replaceWithText(R"({"LayoutFile": true})"));
    LayoutTabbedBar bar;
    bar.setLayoutFolder(folder);
    bar.scanLayoutFiles();
    ASSERT_EQ(bar.getTabNames(), juce::StringArray({ "night", "+" }));

    const auto rename = [&](const std::string& typed, const char* end) {
        bar.setMenuTabIndex(0);
        bar.handleTabMenu(2);
        ASSERT_TRUE(giveKeyboardTo("Rename Layout"));
        auto* window = dialogTitled("Rename Layout");
        ASSERT_NE(window, nullptr);
        auto* dialog = dynamic_cast<LayoutEditComponent*>(window->getContentComponent());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(typeInto(*dialog->nameEditor, typed));
        xinput::key(end);
        ASSERT_TRUE(RealMouse::seen([&] { return dialogTitled("Rename Layout") == nullptr; }, 10000)) << end << " left the dialog open";
    };
    rename("dusk", "Escape");
    EXPECT_EQ(bar.getTabNames(), juce::StringArray({ "night", "+" }));
    EXPECT_TRUE(folder.getChildFile("night.json").existsAsFile());

    rename("evening", "Return");
    ASSERT_TRUE(RealMouse::seen([&] { return folder.getChildFile("evening.json").existsAsFile(); }, 10000)) << "Return renamed nothing";
    EXPECT_FALSE(folder.getChildFile("night.json").exists());
    EXPECT_EQ(bar.getTabNames(), juce::StringArray({ "evening", "+" }));
}
