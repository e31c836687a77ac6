// The console's menu bar model over a real main content component.
#include "FileRead.h"
#include "MainContentComponent.h"
#include "EventsComponent.h"
#include "MainViewComponent.h"
#include "PlaylistComponent.h"
#include "ToolbarContainer.h"
#include "JuceTestSupport.h"
#include "AlmRsvrEditComponent.h"
#include "AlarmReceiver.h"
#include "DVDBurnComponent.h"
#include "ProgramOptionMenu.h"
#include "SysVarStoreVer2.h"
#include "SiteDatabase.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"

#include <gtest/gtest.h>

namespace
{
// Fixture shared by the tests below: a throw-away home folder, a running JUCE message manager and
// one MainContentComponent built from a fresh settings file. Tests choose menu items through
// menuItemSelected or hand JSON-like actions to getMainActions, then look at the component, the
// files in the user folder or the messages sent.
struct Menu : ::testing::Test
{
    // Declared first and so destroyed last: whatever still writes into the folder while the other
    // members go finds it there.
    testsupport::TempDir home { "menu" };
    testsupport::WindowAtoms atoms;   // the palette is a window of its own
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<MainContentComponent> content;

    void SetUp() override
    {
        // Components need a display to open windows. After a skip gtest still calls TearDown,
        // which then only assigns nullptr to two empty pointers.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
        // The environment has to be set before the framework starts and before getUserFolder is
        // first asked, otherwise settings, layouts and keys could land in the home of whoever runs
        // the tests. The last argument 1 overwrites a value that is already set.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(juce::File((home / ".config" / "keys.json").string()));
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
        const auto settings = getUserFolder().getChildFile("settings.json");
        // Only the HTTP port is given, a free one, so that parallel runs don't compete for a fixed
        // port. Everything else starts at its default, and tests rely on that, for example the
        // layout bar height of 24 and the alarm port 23.
        ASSERT_TRUE(settings.replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
        content = std::make_unique<MainContentComponent>(settings);
    }
    void TearDown() override
    {
        // The order matters: components must be gone before the JUCE initialiser shuts the message
        // manager down.
        content = nullptr;
        framework = nullptr;
    }

    // The items of a menu as "text[flags]" with t = ticked, d = disabled, > = submenu; "-" a separator.
    static juce::StringArray describe(const juce::PopupMenu& menu)
    {
        juce::StringArray out;
        // Without a second argument the iterator stays on the top level, so a submenu shows up as
        // a single item marked ">" and its own items are not listed.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            // A separator is handled first and leaves the loop step early, because its text and
            // flags mean nothing.
            if (item.isSeparator)
            {
                out.add("-");
                continue;
            }
            juce::String flags;
            if (item.isTicked)
                flags << "t";
            if (! item.isEnabled)
                flags << "d";
            if (item.subMenu != nullptr)
                flags << ">";
            // Flags are always appended in the order t, d, >, so expected strings must keep it: a
            // ticked and disabled "Menu" reads "Menu[td]", while a plain "Quit" gets no brackets
            // at all.
            out.add(item.text + (flags.isEmpty() ? "" : "[" + flags + "]"));
        }
        return out;
    }
};
}

TEST_F(Menu, MenusShowTheCurrentState)
{
    EXPECT_EQ(content->getMenuBarNames(), juce::StringArray({ "File", "View", "Settings", "Help" }));
    EXPECT_EQ(describe(content->getMenuForIndex(0, "File")), juce::StringArray({ "Imports[>]", "Exports[>]", "-", "Quit" }));
    EXPECT_EQ(describe(content->getMenuForIndex(1, "View")),
              juce::StringArray({ "Menu[td]", "LayoutBar[t]", "-", "Dual Monitor", "-", "Kiosk Mode", "Full Screen[d]", "-", "Freestyle Mode", "-", "Scheme[>]" }));
    EXPECT_EQ(describe(content->getMenuForIndex(2, "Settings")),
              juce::StringArray({ "Program Options", "Alarm Receiver", "Audio Settings", "AMS Settings", "Customise..." }));
    EXPECT_EQ(describe(content->getMenuForIndex(3, "Help")), juce::StringArray({ "About" }));
    // There are four menus, 0 to 3; an index beyond them has to give an empty menu rather than
    // fail.
    EXPECT_TRUE(describe(content->getMenuForIndex(7, "")).isEmpty());

    // The menu is kept in a variable because the iterator refers to its items and schemes will
    // point into one of them. With a temporary both would dangle after this statement.
    const auto viewMenu = content->getMenuForIndex(1, "View");
    juce::PopupMenu::MenuItemIterator view(viewMenu);
    const juce::PopupMenu* schemes = nullptr;
    while (view.next())
        if (view.getItem().text == "Scheme")
            schemes = view.getItem().subMenu.get();
    ASSERT_NE(schemes, nullptr);
    EXPECT_EQ(describe(*schemes), juce::StringArray({ "Default[t]", "Light", "Dark" }));

    // Scheme items have consecutive ids in the order listed above, so firstScheme + 2 is "Dark"
    // (Default is + 0, Light + 1). The second argument is the index of the top-level menu, here 1
    // for View.
    content->menuItemSelected(MainMenu::firstScheme + 2, 1);
    EXPECT_TRUE(content->hasChangedSinceSaved());
    // The colour is read from the default look and feel, which shows that the scheme reached the
    // whole application and not just a stored setting.
    EXPECT_EQ(juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId).getARGB(), 0xFF363232);
}

TEST_F(Menu, ViewItemsChangeTheWindowSettings)
{
    ASSERT_NE(content->getCentreView(), nullptr);
    // Taken while the layout bar is still shown. Hiding the bar sets its height from 24 to 0, so
    // the centre view must move up by exactly those 24 pixels without any message being pumped in
    // between.
    const int barsBelow = content->getCentreView()->getY();
    content->menuItemSelected(MainMenu::layoutBar, 1);
    EXPECT_EQ(content->getSettings().layoutBarHeight, 0);
    EXPECT_EQ(content->getCentreView()->getY(), barsBelow - 24) << "laid out again at once";
    content->menuItemSelected(MainMenu::layoutBar, 1);
    EXPECT_EQ(content->getSettings().layoutBarHeight, 24);

    content->menuItemSelected(MainMenu::dualMonitor, 1);
    EXPECT_TRUE(content->isDualView());
    // Dual view is on but no second view has been picked, which is expressed as -1.
    EXPECT_EQ(content->getDualViewNum(), -1);
    content->menuItemSelected(MainMenu::dualMonitor, 1);
    EXPECT_FALSE(content->isDualView());

    content->menuItemSelected(MainMenu::freestyleMode, 1);
    EXPECT_TRUE(content->isFreestyleMode());
    // The key names the kind of centre view currently shown. It is also the property under which a
    // layout file stores that view, so both modes need their own.
    EXPECT_EQ(content->getMainViewKey(), "freestyle");
    content->menuItemSelected(MainMenu::freestyleMode, 1);
    EXPECT_EQ(content->getMainViewKey(), "mainview");

    // Without a window around it only the flag changes.
    content->menuItemSelected(MainMenu::kioskMode, 1);
    EXPECT_TRUE(content->isKioskMode());

    // One command both opens and closes the palette; the tick in the Settings menu is what tells
    // the two states apart.
    content->menuItemSelected(MainMenu::customise, 2);
    EXPECT_TRUE(describe(content->getMenuForIndex(2, "Settings")).contains("Customise...[t]"));
    content->menuItemSelected(MainMenu::customise, 2);
    EXPECT_TRUE(describe(content->getMenuForIndex(2, "Settings")).contains("Customise..."));
}

// The main view is made anew when Freestyle Mode is switched off: the event list and the
// playlist the operator filled are in the new one, where both were empty.
TEST_F(Menu, FreestyleModeOnAndOffKeepsTheEventListAndThePlaylist)
{
    // Looks the two sections up afresh on each call, since switching modes replaces the main view
    // and everything in it. Both pointers are null when the centre view is not a MainViewComponent
    // or has no tools panel.
    const auto sections = [&] {
        auto* main = dynamic_cast<MainViewComponent*>(content->getCentreView());
        auto* tools = main != nullptr ? main->getToolsPanel() : nullptr;
        return std::pair { tools != nullptr ? dynamic_cast<EventsPropertyComponent*>(tools->getEventsSection()) : nullptr,
                           tools != nullptr ? dynamic_cast<PlaylistPropertyComponent*>(tools->getPlaylistSection()) : nullptr };
    };
    auto [events, playlist] = sections();
    ASSERT_NE(events, nullptr);
    ASSERT_NE(playlist, nullptr);
    // Two records of the same site, at 1000 and 1240, go to the event list and to the playlist
    // alike. Different times make it possible to check the order later.
    juce::Array<juce::var> found;
    for (const int utc : { 1000, 1240 })
        found.add(juce::JSON::parse(R"({"utc": )" + juce::String(utc) + R"(, "offset": 0, "site_id": "S", "alias_camera_num": 1, "phys_camera_num": 1, "duration": 10})"));
    events->getEvents().setEvents(found, 0);
    playlist->getPlaylist().getModel().setEvents(found);

    content->menuItemSelected(MainMenu::freestyleMode, 1);
    ASSERT_EQ(content->getMainViewKey(), "freestyle");
    content->menuItemSelected(MainMenu::freestyleMode, 1);
    ASSERT_EQ(content->getMainViewKey(), "mainview");
    // The old pointers belong to the view that was replaced and must not be used any more, so they
    // are reassigned before the next access.
    std::tie(events, playlist) = sections();
    ASSERT_NE(events, nullptr);
    ASSERT_NE(playlist, nullptr);
    EXPECT_EQ(events->getEvents().getRecords().size(), 2) << "the event list was emptied";
    // The site has to come back along with the records, not just their number.
    EXPECT_EQ(events->getEvents().getListedSite(), "S");
    EXPECT_EQ(playlist->getPlaylist().getModel().size(), 2) << "the playlist was emptied";
    // Entry 1 is the second one added, so 1240 shows that the order survived as well as the count.
    EXPECT_EQ((int) playlist->getPlaylist().getModel().getEntry(1)["utc"], 1240);
}

// "Customise..." opens the palette window with the keyboard; Escape closes it as its close
// button does.
TEST_F(Menu, EscapeClosesThePaletteWindow)
{
    // Searches the windows on the desktop and gives null when no palette is open. It is called
    // anew for every check, so a window that has been deleted is never touched.
    const auto palette = [] {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* p = dynamic_cast<ToolbarContainer*>(juce::Desktop::getInstance().getComponent(i)))
                return p;
        // The cast is needed because a lambda with a deduced return type must return the same type
        // everywhere, and a bare nullptr has a type of its own.
        return (ToolbarContainer*) nullptr;
    };
    content->menuItemSelected(MainMenu::customise, 2);
    auto* window = palette();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->getPeer(), nullptr);
    // The key goes in through the window's peer, the way the window system delivers it, so the
    // palette has to receive it through the normal keyboard route. The result is true only if some
    // component used the key.
    EXPECT_TRUE(window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey))) << "the palette takes the key";
    // The window may go away only after further messages, so the loop is pumped until a fresh
    // search no longer finds it.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return palette() == nullptr; }));
    // No flags after the name: closing with Escape must also take the tick away, or the next
    // choice of the item would be out of step with what is on screen.
    EXPECT_TRUE(describe(content->getMenuForIndex(2, "Settings")).contains("Customise..."));
}

TEST_F(Menu, ProgramOptionsLimitsAreReadBackHoweverTheWindowCloses)
{
    // Closes the modal window once it is up, after emptying the replay editor.
    juce::Timer::callAfterDelay(300, [] {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE(modal, nullptr);
        if (auto* window = dynamic_cast<juce::DialogWindow*>(modal))
            if (auto* options = dynamic_cast<ProgramOptionMenu*>(window->getContentComponent()))
            {
                // One limit is set through the component and the other by clearing its editor, so
                // both a changed number and an empty text are read back when the window ends.
                options->setMaxLiveSegmentsLo(12);
                auto* general = dynamic_cast<ProgramOptionGeneral*>(options->getTabs()->getTabContentComponent(0));
                general->replayEditor->setText({});
            }
        // The window is ended with result 0 and no button is pressed; the values have to be taken
        // over all the same.
        modal->exitModalState(0);
    });
    // This call returns only once the modal window has ended, so the closing timer has to be
    // started before it. The checks below can then read the results directly.
    content->menuItemSelected(MainMenu::programOptions, 2);
    EXPECT_EQ(content->getSettings().MaxReplayMultiwaySegs, 0) << "an emptied editor stores 0";
    EXPECT_EQ(content->getSettings().MaxLiveMultiway_lo, 12);
    ASSERT_NE(theSiteDatabase, nullptr);
    // Only the low limit was set to 12. The database's very-low limit is expected to be 12 too,
    // without having been edited.
    EXPECT_EQ(theSiteDatabase->maxLiveVeryLo, 12) << "the very-low limit follows the low one";
    EXPECT_EQ(theSiteDatabase->maxReplaySegments, 0);

    // The new limits are the next start's limits.
    content = nullptr;
    // The old component was released first on purpose. In a plain assignment the new one would be
    // built while the old one still lived, so two consoles would share the port and the settings
    // file, and the new one could read it before the old one had finished with it.
    content = std::make_unique<MainContentComponent>(getUserFolder().getChildFile("settings.json"));
    EXPECT_EQ(content->getSettings().MaxLiveMultiway_lo, 12);
    EXPECT_EQ(content->getSettings().MaxReplayMultiwaySegs, 0);
}

// Each change of a kept setting is in the settings file at once, written off the message thread,
// where it waited for the end (a console killed in between lost it). A write that fails is told
// once, and the file keeps what it held.
TEST_F(Menu, ChangedSettingsAreWrittenAtOnceAndAFailedWriteIsTold)
{
    juce::StringArray problems;
    // The handler refers to the local list, so it is taken out again at the end of the test,
    // before the list goes.
    MainContentComponent::setSettingsProblemReport([&](const juce::String&, const juce::String& text) { problems.add(text); });
    const auto file = getUserFolder().getChildFile("settings.json");
    // Reads and parses the file on every call. While the file can't be parsed or lacks the key the
    // result is a void value, which simply compares unequal and lets the waiting loops go on.
    const auto stored = [&](const char* key) { return juce::JSON::parse(file.loadFileAsString())[key]; };
    // What the writer reported has reached the message thread once a message posted after it has.
    const auto writesDone = [&] {
        content->waitForSettingsWrites();
        // Shared and captured by value because the posted message may still be in the queue when
        // pumpUntil gives up; a reference to a local would then be dead. Messages are delivered in
        // the order posted, so this one comes after the writer's reports.
        auto done = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([done] { *done = true; });
        return testsupport::pumpUntil([done] { return *done; });
    };

    content->menuItemSelected(MainMenu::layoutBar, 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stored("layoutBarHeight") == juce::var(0); })) << file.loadFileAsString();
    // A scheme other than the current one, from the View menu.
    int otherScheme = 0;
    const auto viewMenu = content->getMenuForIndex(1, "View");
    // The second argument makes the iterator go into submenus, where the schemes are. The loop
    // doesn't stop at a match, so the last scheme without a tick wins: with Default current that
    // is Dark.
    for (juce::PopupMenu::MenuItemIterator it(viewMenu, true); it.next();)
        if (it.getItem().itemID >= MainMenu::firstScheme && ! it.getItem().isTicked)
            otherScheme = it.getItem().itemID;
    ASSERT_NE(otherScheme, 0);
    // Remembered before the change so that the wait below needs no knowledge of how a scheme is
    // spelled in the file.
    const auto firstScheme = stored("schemeName");
    content->menuItemSelected(otherScheme, 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stored("schemeName") != firstScheme; })) << file.loadFileAsString();

    // At this point the file holds a layout bar height of 0 and the new scheme. This text must
    // still be there after the failed writes.
    const auto before = file.loadFileAsString();
    {
        // The limit of 64 bytes holds only within this block and is too small for the settings
        // file, which stands in for a full disc.
        testsupport::FileSizeLimit full(64);
        for (int i = 0; i < 2; ++i)
        {
            // The bar goes from 0 to 24 and back to 0, which makes two changes. Waiting after each
            // one keeps them from being merged into a single write, so there really are two
            // failures to be told of only once.
            content->menuItemSelected(MainMenu::layoutBar, 1);
            ASSERT_TRUE(writesDone());
        }
    }
    ASSERT_EQ(problems.size(), 1) << "a failed write is told, and once: " << problems.joinIntoString(" | ");
    EXPECT_TRUE(problems[0].contains(file.getFullPathName())) << problems[0];
    EXPECT_EQ(file.loadFileAsString(), before) << "the file keeps what it held";

    // The bar stood at 0 after the two failed changes, so this choice makes it 24, a value that
    // differs from the one in the file. Finding it there proves a new write and not a leftover.
    content->menuItemSelected(MainMenu::layoutBar, 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stored("layoutBarHeight") == juce::var(24); })) << "written again once the disc takes it";
    EXPECT_NE(stored("schemeName"), firstScheme);
    MainContentComponent::setSettingsProblemReport(nullptr);
}

namespace
{
// Waits for the dialog window whose content is a Content to be modal, acts on the content and,
// unless the action ended it itself, ends the window with the result.
template <typename Content>
struct WhenDialogIsUp : juce::Timer
{
    // Looks for the dialog every 20 ms. A result of 0 or more ends the window after the action; a
    // negative one leaves that to the action, for instance to a button it clicks.
    WhenDialogIsUp(std::function<void(Content&)> a, int r) : act(std::move(a)), result(r) { startTimer(20); }
    void timerCallback() override
    {
        auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        auto* dialog = window != nullptr ? dynamic_cast<Content*>(window->getContentComponent()) : nullptr;
        // Nothing is modal yet, or it is a window with other content: the timer keeps running and
        // tries again.
        if (dialog == nullptr)
            return;
        // Stopped before the action so that it runs only once, even if the action lets further
        // messages through.
        stopTimer();
        act(*dialog);
        if (result >= 0)
            window->exitModalState(result);
    }
    std::function<void(Content&)> act;
    int result;
};
}

TEST_F(Menu, AlarmReceiverEntryAppliesOnlyWhatSaveConfirmsAndKeepsIt)
{
    auto* receiver = content->getAlarmReceiver();
    ASSERT_NE(receiver, nullptr);
    const int port = testsupport::freeLoopbackPort();
    // Kept to prove at the end that the address entered was not the receiver's address from the
    // start.
    const auto group = receiver->mcIp;
    {
        // The helper must stay alive while the menu call below runs the dialog, since destroying a
        // timer stops it. The enclosing block then removes it before the next dialog opens.
        WhenDialogIsUp<AlmRsvrEditComponent> close(
            [](AlmRsvrEditComponent& d) {
                d.portEditor->setText("1234");
                d.enabledToggle->setToggleState(true, juce::dontSendNotification);
            },
            0);
        content->menuItemSelected(MainMenu::alarmReceiver, 2);
    }
    // 23 is the port the receiver had before, not the 1234 typed into the dialog.
    EXPECT_EQ(receiver->almPort, 23) << "closed without Save: nothing taken";
    EXPECT_FALSE(receiver->almEnabled);
    EXPECT_FALSE(receiver->isListening());

    {
        WhenDialogIsUp<AlmRsvrEditComponent> save(
            [port](AlmRsvrEditComponent& d) {
                EXPECT_EQ(d.portEditor->getText(), "23") << "opens on the receiver's settings";
                // With a free port of, say, 40123 the text is "40123abc", and 40123 is expected to
                // be taken from it.
                d.portEditor->setText(juce::String(port) + "abc");
                d.multicastAddressEditor->setText("239.1.2.3");
                d.multicastPortEditor->setText("5001");
                d.enabledToggle->setToggleState(true, juce::dontSendNotification);
                // triggerClick only posts the click, which is handled after this action has
                // returned. That is why the helper gets -1: ending the window here would get in
                // before Save.
                d.saveButton.triggerClick();
            },
            -1);
        content->menuItemSelected(MainMenu::alarmReceiver, 2);
    }
    EXPECT_EQ(receiver->almPort, port) << "the digits the port text starts with";
    EXPECT_EQ(receiver->mcIp, "239.1.2.3");
    EXPECT_EQ(receiver->mcPort, 5001);
    EXPECT_TRUE(receiver->almEnabled);
    // The multicast address and port are stored although multicast itself was never switched on,
    // and so no multicast object may exist either.
    EXPECT_FALSE(receiver->mcEnabled);
    EXPECT_TRUE(receiver->isListening()) << "restarted with the new settings";
    EXPECT_EQ(receiver->getListeningPort(), port);
    EXPECT_EQ(receiver->getMulticastObject(), nullptr);

    // Released before the new one is made, so that the listening port is free again and the
    // settings are complete when they are read.
    content = nullptr;
    content = std::make_unique<MainContentComponent>(getUserFolder().getChildFile("settings.json"));
    ASSERT_NE(content->getAlarmReceiver(), nullptr);
    EXPECT_EQ(content->getAlarmReceiver()->almPort, port) << "saved in the settings";
    EXPECT_EQ(content->getAlarmReceiver()->mcIp, "239.1.2.3");
    EXPECT_NE(group, "239.1.2.3");
}

TEST_F(Menu, KavroTarnwellImportAddsTheLegacySitesToTheSiteDatabase)
{
    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    // Checked before anything is written: if the folder did not lie inside the temporary home, the
    // test would create files in a real user's configuration.
    ASSERT_TRUE(appData.getFullPathName().startsWith(juce::String(home.path().string())));
    // The legacy layout is one folder per site inside a group folder, here North/gate, with the
    // site's data in siteinfo.ini.
    const auto file = appData.getChildFile("TarnWell/sites/North/gate/siteinfo.ini");
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithText("[SITEINFO]\nname=Legacy Gate\naddress=10.1.2.3\nsiteid=LG-1\n"));
    ASSERT_NE(theSiteDatabase, nullptr);

    content->menuItemSelected(1104, 0);
    // The wait pumps the message loop itself, because the imported sites reach the database
    // through messages. Without the dispatching the condition could not become true within the ten
    // seconds.
    ASSERT_TRUE(testsupport::waitFor([&] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        return theSiteDatabase->getSiteFieldList(8).contains("Legacy Gate");
    }, std::chrono::seconds(10)));
    // The name was looked for in field list 8 and the site id in list 6, so both values of the ini
    // file must have been assigned to the right fields.
    EXPECT_TRUE(theSiteDatabase->getSiteFieldList(6).contains("LG-1"));
}

namespace
{
// Records the broadcast messages as the JSON text they arrive in. find parses them in order and
// returns the first one of the given type, or a void value if there is none, so callers can index
// into the result without checking it first.
struct Broadcasts : juce::ActionListener
{
    void actionListenerCallback(const juce::String& message) override { messages.add(message); }
    juce::var find(const juce::String& type) const
    {
        for (const auto& m : messages)
            if (auto v = juce::JSON::parse(m); v["type"].toString() == type)
                return v;
        return {};
    }
    juce::StringArray messages;
};

// Builds the object an action handler expects: "type" plus the given keys, for example type
// LayoutChanged with action "load" and layout "night.json". The returned var holds a counted
// reference to the object, so nobody has to delete it.
juce::var action(const char* type, std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    for (const auto& [k, v] : keys)
        o->setProperty(k, v);
    return juce::var(o);
}
}

TEST_F(Menu, MenuActionsSwitchRenameAndDeleteLayouts)
{
    Broadcasts heard;
    content->addActionListener(&heard);
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    const auto folder = getUserFolder();
    ASSERT_TRUE(folder.getChildFile("night.json").replaceWithText(R"({"freestyleMode": true, "dualView": false, "dualViewNum": 2})"));

    actions->processAction(action("LayoutChanged", { { "action", "load" }, { "layout", "night.json" } }));
    EXPECT_TRUE(content->isFreestyleMode());
    EXPECT_EQ(content->getMainViewKey(), "freestyle");
    EXPECT_EQ(content->getLayoutDocument()->getFile(), folder.getChildFile("night.json"));
    // The store is read only after the loop has run for a moment, so that messages posted while
    // loading are delivered first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore()->getVariable("selected_tab_layout").toString(), "night.json");

    // Names that leave the console's folder are no layouts.
    for (const char* bad : { "../night.json", "a/b.json", "..", "" })
        actions->processAction(action("LayoutControl", { { "action", "change" }, { "name", bad }, { "store_previous", false } }));
    // Each refused name must leave the current layout open, not fall back to another one.
    EXPECT_EQ(content->getLayoutDocument()->getFile(), folder.getChildFile("night.json"));

    // The target of the rename already exists, so the rename has to replace a file and not just
    // create one.
    ASSERT_TRUE(folder.getChildFile("day.json").replaceWithText(R"({"freestyleMode": false})"));
    actions->processAction(action("LayoutChanged", { { "action", "rename" }, { "old", "night.json" }, { "layout", "day.json" } }));
    EXPECT_FALSE(folder.getChildFile("night.json").exists());
    EXPECT_TRUE(folder.getChildFile("day.json").loadFileAsString().contains("freestyle")) << "the renamed layout replaced day.json";
    // Renaming the layout that is open must move the open document along; otherwise the next save
    // would bring night.json back.
    EXPECT_EQ(content->getLayoutDocument()->getFile(), folder.getChildFile("day.json"));

    // Source and target are the same file here. Clearing the target away first, as for another
    // name, would delete the layout itself.
    actions->processAction(action("LayoutChanged", { { "action", "rename" }, { "old", "day.json" }, { "layout", "day.json" } }));
    EXPECT_TRUE(folder.getChildFile("day.json").existsAsFile()) << "renamed to itself, the file stays";

    // The deleted layout is the one that is open, so another must take its place, or later saves
    // would have no document to go to.
    actions->processAction(action("LayoutChanged", { { "action", "delete" }, { "layout", "day.json" } }));
    EXPECT_FALSE(folder.getChildFile("day.json").exists());
    ASSERT_NE(content->getLayoutDocument(), nullptr);
    EXPECT_EQ(content->getLayoutDocument()->getFile(), folder.getChildFile("defaultlayout.json")) << "the default layout takes the deleted one's place";
    // The listener is a local and is destroyed before the component, so it has to be taken off the
    // list first.
    content->removeActionListener(&heard);
}

// A rename on a full disc (here a file size limit below the layout's size) still gives the
// layout its new name: it was copied, the copy failed after the file of the new name had been
// deleted, and the layout opened under the new name was an empty one.
TEST_F(Menu, ARenameOnAFullDiscKeepsTheLayoutUnderItsNewName)
{
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    const auto folder = getUserFolder();
    // The 8192 filler characters bring the file well over the 4096 byte limit used below. Writing
    // the content again would therefore fail, while moving the file needs no new content at all.
    const auto layout = R"({"freestyleMode": true, "dualView": false, "dualViewNum": 2, "notes": ")" + std::string(8192, 'x') + "\"}";
    ASSERT_TRUE(folder.getChildFile("night.json").replaceWithText(layout));
    actions->processAction(action("LayoutChanged", { { "action", "load" }, { "layout", "night.json" } }));
    ASSERT_EQ(content->getLayoutDocument()->getFile(), folder.getChildFile("night.json"));
    {
        // Set only for the rename itself, after the layout has been written and loaded without a
        // limit.
        testsupport::FileSizeLimit full(4096);
        actions->processAction(action("LayoutChanged", { { "action", "rename" }, { "old", "night.json" }, { "layout", "day.json" } }));
    }
    EXPECT_FALSE(folder.getChildFile("night.json").exists());
    // The text is plain ASCII without line breaks, so its length in characters equals the file
    // size, and a truncated file would show at once.
    EXPECT_EQ(folder.getChildFile("day.json").getSize(), (juce::int64) layout.size()) << "the layout is under its new name, whole";
    EXPECT_EQ(content->getLayoutDocument()->getFile(), folder.getChildFile("day.json"));
    EXPECT_TRUE(content->isFreestyleMode()) << "the layout opened is the renamed one";
}

TEST_F(Menu, TheStorePreviousFlagDecidesWhetherTheLayoutLeftIsWritten)
{
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    const auto folder = getUserFolder();
    const auto first = folder.getChildFile("first.json"), second = folder.getChildFile("second.json");
    // Kept as a string because the check below compares the file text exactly. A stored layout
    // would at least have gained the view's data.
    const juce::String firstText = R"({"freestyleMode": false, "marker": "first"})";
    ASSERT_TRUE(first.replaceWithText(firstText));
    ASSERT_TRUE(second.replaceWithText(R"({"freestyleMode": false, "marker": "second"})"));

    actions->processAction(action("LayoutChanged", { { "action", "load" }, { "layout", "first.json" } }));
    ASSERT_EQ(content->getLayoutDocument()->getFile(), first);
    // first.json is the layout being left and second.json the one opened; the flag is about the
    // former.
    actions->processAction(action("LayoutControl", { { "action", "change" }, { "name", "second.json" }, { "store_previous", false } }));
    ASSERT_EQ(content->getLayoutDocument()->getFile(), second);
    EXPECT_EQ(first.loadFileAsString(), firstText) << "left without storing: its file is untouched";

    // This goes back by the other action, which carries no flag. Now second.json is the layout
    // left, and it is expected to be written.
    actions->processAction(action("LayoutChanged", { { "action", "load" }, { "layout", "first.json" } }));
    ASSERT_EQ(content->getLayoutDocument()->getFile(), first);
    const auto written = juce::JSON::parse(second.loadFileAsString());
    // The marker is no setting of the console, so finding it again shows that storing adds to the
    // document and keeps keys it doesn't know.
    EXPECT_EQ(written["marker"].toString(), "second");
    EXPECT_TRUE(written["mainview"].isObject()) << "a tab's load stores the layout it leaves, with its view";
    // The file had no such key before; -1 stands for no second view, the same value as after
    // switching dual view on without choosing one.
    EXPECT_EQ(written["dualViewNum"], juce::var(-1));

    // A layout without its mode flag still opens, in the main view without dual view.
    ASSERT_TRUE(folder.getChildFile("flagless.json").replaceWithText(R"({"dualView": true, "dualViewNum": 1})"));
    // Freestyle is switched on first so that the layout without a flag has something to undo.
    // Started from the main view, the checks below would hold even if the loading did nothing.
    content->menuItemSelected(MainMenu::freestyleMode, 1);
    ASSERT_TRUE(content->isFreestyleMode());
    actions->processAction(action("LayoutControl", { { "action", "change" }, { "name", "flagless.json" }, { "store_previous", true } }));
    EXPECT_EQ(content->getLayoutDocument()->getFile(), folder.getChildFile("flagless.json"));
    EXPECT_FALSE(content->isFreestyleMode());
    EXPECT_EQ(content->getMainViewKey(), "mainview");
    // The file asks for dual view with number 1, yet without the mode flag neither value is taken
    // over.
    EXPECT_FALSE(content->isDualView());
    EXPECT_EQ(content->getDualViewNum(), -1);
}

TEST_F(Menu, AnyOtherLayoutChangeWritesTheLayoutFileAtOnce)
{
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    auto* document = content->getLayoutDocument();
    ASSERT_NE(document, nullptr);
    const auto file = document->getFile();
    // The file is removed so that its existence right after the action can only come from a new
    // write.
    file.deleteFile();

    // "moved" is none of load, rename or delete, the actions with a meaning of their own, and no
    // message is pumped before the check: the write has to happen within this call.
    actions->processAction(action("LayoutChanged", { { "action", "moved" } }));

    ASSERT_TRUE(file.existsAsFile()) << "the layout is written when it changes, not only at shutdown";
    const auto written = juce::JSON::parse(file.loadFileAsString());
    EXPECT_TRUE((bool) written["LayoutFile"]);
    EXPECT_EQ((bool) written["freestyleMode"], content->isFreestyleMode());
    // In the mode the fixture starts in the key is "mainview", so the file must contain an object
    // of that name.
    EXPECT_TRUE(written[juce::Identifier(content->getMainViewKey())].isObject()) << "the current view's layout is stored under its key";
    EXPECT_TRUE(content->hasChangedSinceSaved()) << "the settings are marked changed too";
}

TEST_F(Menu, DiscExportOpensTheBurnDialogWithTheFolderCollected)
{
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    // Finds the dialog by its title and by the type of its content. Both are needed, since other
    // dialogs may be on the desktop too.
    auto findBurnDialog = [] {
        DVDBurnComponent* burn = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
                if (window->getName() == "Burn Downloaded Video")
                    burn = dynamic_cast<DVDBurnComponent*>(window->getContentComponent());
        return burn;
    };
    // A folder with sub-folders but no file has nothing to burn.
    const auto empty = getUserFolder().getChildFile("nothing-here");
    // createDirectory also makes the missing parent, so this one call gives a folder that holds a
    // sub-folder and nothing else.
    ASSERT_TRUE(empty.getChildFile("sub").createDirectory().wasOk());
    actions->exportFolder(empty);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(findBurnDialog(), nullptr) << "no dialog for a folder without files";

    const auto folder = getUserFolder().getChildFile("export-me");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    ASSERT_TRUE(folder.getChildFile("clip.par").replaceWithText("recorded"));
    actions->exportFolder(folder);
    // The folders are walked on the actions' reader, one after the other: once this dialog is
    // there, the empty folder's walk has ended too.
    testsupport::pumpUntil([&] { return findBurnDialog() != nullptr; }, 20000);

    auto* burn = findBurnDialog();
    ASSERT_NE(burn, nullptr) << "the burn dialog opens";
    // The search above returns a single dialog even if there are several, so they are counted to
    // rule out a late one for the empty folder.
    int burnDialogs = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
            burnDialogs += window->getName() == "Burn Downloaded Video" ? 1 : 0;
    EXPECT_EQ(burnDialogs, 1) << "no dialog for a folder without files";
    ASSERT_EQ(burn->files().size(), 1);
    EXPECT_EQ(burn->files()[0]->getName(), "clip.par");
    // Deletes the whole window and with it the burn component, so no dialog is left on the desktop
    // when the fixture takes the framework down.
    delete burn->findParentComponentOfClass<juce::DialogWindow>();
}

// File -> Exports -> DVD Burner opens its folder chooser in the console's folder, where every
// download lands in a folder per site; Open takes that folder whole. The disc gets the
// downloads, never the console's own files (site database with its logins, settings, layouts,
// variables, logs, scripts), and a site folder that cannot be read neither stops the walk
// nor goes unmentioned: the dialog and the log name it before any burn. The walk runs as an
// ordinary user (for whom the locked folder really cannot be opened) and off the message thread.
TEST_F(Menu, DiscExportOfTheConsolesFolderTakesTheDownloadsOnlyAndNamesWhatItLeftOut)
{
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    const auto folder = getUserFolder();
    // create also makes missing parent folders, which is how "scripts" comes to exist. Names from
    // the root and from a sub-folder are covered, because the console's own files must be
    // recognised in both places.
    for (const char* own : { "tarnwell.json", "settings.json", "NonVolVar.json", "Default.json", "Crash.log", "scripts/Script.c" })
        ASSERT_TRUE(folder.getChildFile(own).create().wasOk() && folder.getChildFile(own).replaceWithText("own")) << own;
    const juce::StringArray downloads { "SITE-A/clip-a.par", "SITE-B/cam2/clip-b.par", "SITE-C/clip-c.par" };
    for (const auto& d : downloads)
        ASSERT_TRUE(folder.getChildFile(d).create().wasOk() && folder.getChildFile(d).replaceWithText("recorded"));
    const auto locked = folder.getChildFile("SITE-D");
    testsupport::makeUnreadableFolder(locked.getFullPathName().toStdString());

    auto findBurnDialog = [] {
        auto* window = testsupport::dialogTitled("Burn Downloaded Video");
        return window != nullptr ? dynamic_cast<DVDBurnComponent*>(window->getContentComponent()) : nullptr;
    };
    testsupport::LogLines log;
    DVDBurnComponent* burn = nullptr;
    {
        // Limited to the walk: the permissions are given back below, after the process has its
        // former rights again.
        testsupport::OrdinaryUserForProcess ordinary;
        actions->exportFolder(folder);
        // The condition stores what it finds in burn, so the pointer is ready when the wait ends
        // and stays null after a timeout.
        testsupport::pumpUntil([&] { return (burn = findBurnDialog()) != nullptr; }, 30000);
    }
    // Done before the assertion that can leave the test, since the temporary home could not be
    // cleared with an unreadable folder in it.
    std::filesystem::permissions(locked.getFullPathName().toStdString(), std::filesystem::perms::owner_all);
    ASSERT_NE(burn, nullptr) << "the burn dialog opens\n" << log.all();

    juce::StringArray names;
    // "player" and "AUTORUN.INF" are entries the burn list has besides the downloads; they were
    // not in the folder and are left out of the comparison.
    for (auto* node : burn->files())
        if (node->getName() != "player" && node->getName() != "AUTORUN.INF")
            names.add(node->getName());
    // A folder walk gives no fixed order, so the names are sorted before they are joined and
    // compared.
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(","), "clip-a.par,clip-b.par,clip-c.par");

    EXPECT_TRUE(burn->leftOutLine.isVisible()) << "the dialog says that something is not on the disc";
    // The line and its tooltip are taken together, so it doesn't matter which of the two carries a
    // given name.
    const auto said = burn->leftOutLine.getText() + "\n" + burn->leftOutLine.getTooltip();
    EXPECT_TRUE(said.contains(locked.getFullPathName() + ": cannot be read")) << said;
    EXPECT_TRUE(said.contains("settings.json")) << said;
    // The count must be exactly one: a folder missing from the log would go unnoticed, and a
    // repeated line would point to a second visit.
    EXPECT_EQ(log.count(locked.getFullPathName() + ": cannot be read"), 1) << log.all();
    EXPECT_EQ(log.count("tarnwell.json: the console's own file"), 1) << log.all();
    delete burn->findParentComponentOfClass<juce::DialogWindow>();
}

// File -> Imports -> legacy sites reads the site folders on the actions' reader: the menu's
// action returns before any site is handed on, the sites arrive on the message thread, each
// once although a link under a site folder points back up, and the user is told of the link.
TEST_F(Menu, LegacySiteImportReadsOffTheMessageThreadAndFollowsNoLink)
{
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    const auto sites = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("TarnWell/sites");
    ASSERT_TRUE(sites.getChildFile("North/a").createDirectory().wasOk());
    ASSERT_TRUE(sites.getChildFile("North/a/siteinfo.ini").replaceWithText("[SITEINFO]\nname=Depot A\naddress=10.0.0.9\n"));
    const auto link = sites.getChildFile("North/a/up1");
    // The target is relative to the folder holding the link, so North/a/up1 leads to North. A walk
    // that followed it would find North/a again, then its link, and so on, importing the same site
    // over and over.
    std::filesystem::create_directory_symlink("..", link.getFullPathName().toStdString());

    Broadcasts heard;
    content->addActionListener(&heard);
    juce::StringArray told;
    // Collects what the user would be told. It must be removed before the list goes, which happens
    // below as soon as the waiting is over.
    setUnreadableFileHandler([&](const juce::String& t) { told.add(t); });
    actions->processAction(action("MenuAction", { { "action", "tarnwell_import" } }));
    // No message has been dispatched since the action, so anything heard by now would have been
    // sent from within the call itself.
    EXPECT_TRUE(heard.messages.isEmpty()) << "the menu's action waited for the folders";
    // Counts only the messages that add a server. Other broadcasts may be among those heard and
    // must not spoil the count.
    const auto serverAdds = [&] {
        int n = 0;
        for (const auto& m : heard.messages)
            if (const auto v = juce::JSON::parse(m); v["type"] == juce::var("SiteDatabase") && v["action"] == juce::var("server_add"))
                ++n;
        return n;
    };
    // The site and the notice about the link can arrive in either order, so the wait is for both.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return serverAdds() > 0 && ! told.isEmpty(); }, 20000));
    // A little extra time lets a second, unwanted message for the same site arrive before the
    // count is taken.
    testsupport::pump(100);
    setUnreadableFileHandler(nullptr);
    content->removeActionListener(&heard);
    EXPECT_EQ(serverAdds(), 1) << heard.messages.joinIntoString("\n");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(link.getFullPathName() + ": symbolic link, not followed")) << told[0];
}

// File -> Imports -> Folder walks the chosen folder on the actions' reader: the action returns
// at once, and a link in the folder is named to the user, not followed.
TEST_F(Menu, FolderImportWalksOffTheMessageThreadAndNamesTheLinksItLeftOut)
{
    auto* actions = content->getMainActions();
    ASSERT_NE(actions, nullptr);
    const auto drive = getUserFolder().getChildFile("drive");
    ASSERT_TRUE(drive.getChildFile("sub").createDirectory().wasOk());
    const auto link = drive.getChildFile("sub/up");
    // sub/up leads back to drive, the folder being imported, so following it would never end.
    std::filesystem::create_directory_symlink("..", link.getFullPathName().toStdString());

    juce::StringArray told;
    setUnreadableFileHandler([&](const juce::String& t) { told.add(t); });
    actions->importFolder(drive);
    // Checked before any dispatching: a report already present would mean that the call had done
    // the walk itself.
    EXPECT_TRUE(told.isEmpty()) << "the walk ran on the message thread";
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ! told.isEmpty(); }, 20000));
    setUnreadableFileHandler(nullptr);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(link.getFullPathName() + ": symbolic link, not followed")) << told[0];
}

TEST_F(Menu, MenuActionsBroadcastSnapshotsPlaylistsAndUpdates)
{
    Broadcasts heard;
    content->addActionListener(&heard);
    auto* actions = content->getMainActions();
    actions->processAction(action("MenuAction", { { "action", "snapshot" } }));
    actions->processAction(action("LayoutControl", { { "action", "visibility" }, { "tile", "T1" } }));

    const auto playlist = getUserFolder().getChildFile("clips/evening.plst");
    ASSERT_TRUE(playlist.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(playlist.replaceWithText(R"([{"id": "c1"}])"));
    actions->openPlaylist(playlist, action("MenuAction", { { "action", "open_playlist" } }));
    const auto broken = getUserFolder().getChildFile("clips/broken.plst");
    // Cut off in the middle of the list, so the text cannot be parsed as JSON.
    ASSERT_TRUE(broken.replaceWithText("[{"));
    // The files are read on the actions' reader: the one that does not parse is told to the user.
    bool brokenTold = false;
    // The flag stays true once set, so a later report about another file can't reset it.
    setUnreadableFileHandler([&](const juce::String& t) { brokenTold = brokenTold || t.contains(broken.getFullPathName()); });
    actions->openPlaylist(broken, action("MenuAction", { { "action", "open_playlist" } }));
    actions->playSound("../../etc/passwd");
    actions->importVideoFolder(getUserFolder());   // not a folder named "video": ignored
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    // Waits for both outcomes, the report on the broken file and the broadcast of the good one, or
    // gives up after ten seconds. The checks below then name what is missing.
    while ((! brokenTold || heard.find("PlaylistChange").isVoid()) && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Gives a wrongly sent second playlist message time to arrive before the messages are counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    setUnreadableFileHandler(nullptr);
    EXPECT_TRUE(brokenTold);

    const auto snapshot = heard.find("ControlModeChange");
    EXPECT_TRUE(snapshot["param"]["type"].isInt()) << "the inner type is the number 0";
    EXPECT_EQ(snapshot["param"]["action"].toString(), "ScreenCaptureSnapshot");
    EXPECT_EQ(heard.find("LayoutControl")["tile"].toString(), "T1");
    const auto opened = heard.find("PlaylistChange");
    // The message carries the folder of the playlist, not the path of the file, next to the parsed
    // list.
    EXPECT_EQ(opened["currentDir"].toString(), playlist.getParentDirectory().getFullPathName());
    EXPECT_EQ(opened["list"][0]["id"].toString(), "c1");
    // Counted by sender: the playlist section answers an opened playlist with messages of its own.
    int playlists = 0;
    // Messages of the same type but with another origin are answers to the opened playlist and
    // don't count. Only those with the origin of the first one do, and there must be exactly one.
    for (const auto& m : heard.messages)
        if (const auto v = juce::JSON::parse(m); v["type"].toString() == "PlaylistChange" && v["origin"] == opened["origin"])
            ++playlists;
    EXPECT_EQ(playlists, 1) << "a playlist that does not parse sends nothing";
    // The folder import above was ignored, and nothing else here may touch the sites, so no such
    // message is expected.
    EXPECT_TRUE(heard.find("SiteDatabase").isVoid());
    content->removeActionListener(&heard);
}

// The file dialogs of the menu start in the console's documents folder, not in the folder the
// program was started from.
TEST_F(Menu, FileDialogsStartInTheDocumentsFolder)
{
    // The premise of the whole check: if the working directory were the user folder, a dialog
    // starting in the wrong place could not be told from a right one.
    ASSERT_NE(juce::File::getCurrentWorkingDirectory(), getUserFolder());
    for (const char* name : { "open_playlist", "open_parfile" })
    {
        content->getMainActions()->processAction(action("MenuAction", { { "action", name } }));
        // The framework's dialog, or the console's own for several files: a file browser in a
        // window of the desktop.
        const std::function<juce::FileBrowserComponent*(juce::Component&)> browserIn = [&](juce::Component& c) {
            // A depth-first search through the component and its children, which ends at the first
            // browser found. It depends on the type alone and so works for either kind of dialog.
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*>(&c))
                return b;
            for (auto* child : c.getChildren())
                if (auto* b = browserIn(*child))
                    return b;
            return (juce::FileBrowserComponent*) nullptr;
        };
        juce::FileBrowserComponent* browser = nullptr;
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        // The dialog comes up while messages are dispatched, so the desktop is searched again
        // after every 20 ms, for five seconds at most.
        while (browser == nullptr && juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && browser == nullptr; ++i)
                browser = browserIn(*juce::Desktop::getInstance().getComponent(i));
        }
        ASSERT_NE(browser, nullptr) << name << ": no file dialog";
        EXPECT_EQ(browser->getRoot().getFullPathName(), getUserFolder().getFullPathName()) << name;
        // Ends the dialog without a choice. The loop then has to run so that it is gone before the
        // next name; otherwise the next search could find this old browser and pass without a new
        // dialog.
        browser->getTopLevelComponent()->exitModalState(0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }
}
