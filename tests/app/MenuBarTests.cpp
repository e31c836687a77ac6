// The main window's menu bar under the X server's own pointer: a press on a title leaves that
// title's menu open, whatever menu was open before; a second press on the title that opened it
// closes it.
#include "MainContentComponent.h"
#include "OwnXServer.h"
#include "RealMouse.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include <gtest/gtest.h>

namespace
{
struct MenuBar : ::testing::Test
{
    void SetUp() override
    {
        xserver = std::make_unique<testsupport::OwnXServer>();
        ASSERT_TRUE(xserver->ok()) << "Xvfb did not start";
        xserver->makeCurrent();
        ASSERT_TRUE(xinput::available()) << "the X server has no XTest extension";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(juce::File((home / ".config" / "keys.json").string()));
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
        const auto settings = getUserFolder().getChildFile("settings.json");
        ASSERT_TRUE(settings.replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
        content = std::make_unique<MainContentComponent>(settings);
        window = std::make_unique<juce::DocumentWindow>("BrackmooreTarnwell", juce::Colours::black, 0);
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(content.get(), true);
        window->setTopLeftPosition(20, 20);
        window->setVisible(true);
        for (auto* child : content->getChildren())
            if ((bar = dynamic_cast<juce::MenuBarComponent*>(child)) != nullptr)
                break;
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->getNumChildComponents(), 4) << "File, View, Settings, Help";
        ASSERT_TRUE(testsupport::pumpUntil([&] { return bar->isShowing() && window->getPeer() != nullptr; }));
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        testsupport::pumpUntil([&] { return openMenu() == nullptr; }, 5000);
        mouse.finish();
        if (window != nullptr)
            window->clearContentComponent();
        window = nullptr;
        content = nullptr;
        framework = nullptr;
    }

    juce::Point<int> title(int index) const { return bar->getChildComponent(index)->getBounds().getCentre(); }
    static juce::Component* openMenu()
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && modal->getName() == "menu" && modal->isShowing() ? modal : nullptr;
    }
    // The title the open menu hangs from (it opens below it, aligned with its left edge), or -1.
    int openTitle() const
    {
        auto* menu = openMenu();
        if (menu == nullptr)
            return -1;
        for (int i = 0; i < bar->getNumChildComponents(); ++i)
            if (std::abs(bar->getChildComponent(i)->getScreenX() - menu->getScreenX()) <= 8)
                return i;
        return -2;
    }
    // Runs the message loop until every message posted so far has been handled: a closing menu
    // tells the bar by a message, and the bar opens the next menu, if any, as it handles it.
    static void settle()
    {
        for (int round = 0; round < 2; ++round)
        {
            auto done = std::make_shared<bool>(false);
            juce::MessageManager::callAsync([done] { *done = true; });
            testsupport::pumpUntil([done] { return *done; });
        }
    }
    // Clicks the title, letting go once the menu that showed before the press has gone, if it
    // goes, and what follows its going has run.
    void press(int index)
    {
        juce::Component::SafePointer<juce::Component> before(openMenu());
        mouse.down(*bar, title(index));
        if (before != nullptr)
            testsupport::pumpUntil([&] { return before == nullptr; }, 5000);
        settle();
        mouse.up(*bar, title(index));
        settle();
    }

    static constexpr int file = 0, view = 1, settings = 2;
    std::unique_ptr<testsupport::OwnXServer> xserver;
    testsupport::TempDir home { "menu-bar" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    testsupport::RealMouse mouse;
    std::unique_ptr<MainContentComponent> content;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::MenuBarComponent* bar = nullptr;
};
} // namespace

TEST_F(MenuBar, APressOnATitleLeavesItsMenuOpenWhateverWasOpenBefore)
{
    press(file);
    ASSERT_EQ(openTitle(), file);

    // On its way to View the pointer passes over it, which opens View's menu in File's place;
    // the press that follows must not close it.
    mouse.move(*bar, title(view));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return openTitle() == view; })) << openTitle();
    press(view);
    EXPECT_EQ(openTitle(), view) << "the press on View left no menu open";

    // A press on the title whose menu a press opened closes it; the next one opens it again.
    press(view);
    EXPECT_EQ(openTitle(), -1);
    press(view);
    EXPECT_EQ(openTitle(), view);

    // From View straight to a press on Settings, and from Settings to View.
    press(settings);
    EXPECT_EQ(openTitle(), settings);
    press(view);
    EXPECT_EQ(openTitle(), view);

    // These X servers have no window manager to give the clicked window the keyboard.
    testsupport::focusWindow("BrackmooreTarnwell");
    xinput::key("Escape");
    ASSERT_TRUE(testsupport::RealMouse::seen([&] { return openMenu() == nullptr; }, 10000));
    settle();
    press(view);
    EXPECT_EQ(openTitle(), view) << "after Escape";
}
