// Settings dialogs built and driven as the main menu does, under the X display.
#include "AlmRsvrEditComponent.h"
#include "AudioSettingsComponent.h"
#include "CalendarComponent.h"
#include "LayoutEditComponent.h"
#include "LayoutTabbedBar.h"
#include "MessageComponent.h"
#include "RenameFolderComponent.h"
#include "SiteEditComponent.h"
#include "SiteDecoderEditComponent.h"
#include "DecoderSiteEditComponent.h"
#include "ProgramOptionMenu.h"
#include "JuceTestSupport.h"
#include "ProgramOptionScript.h"
#include "QncRun.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "Utilities.h"

using testsupport::LogLines;

#include <gtest/gtest.h>
#include <ctime>
#include <limits>

namespace
{
// Builds the settings dialogs as real components in a JUCE session and checks their layout, the
// texts they show and what they hand back. The fixture points the user folder at a temporary
// directory, starts the framework and installs its own global variable store, in that order,
// before a test body runs. Button presses made with triggerClick are posted as messages, so a test
// presses, pumps the message loop and then reads the outcome. Where the way a dialog ends matters,
// it sits inside a ModalHost, whose result stays -1 until the modal state ends. Saving is mostly
// checked by passing an empty request object to the dialog and reading back its properties.
struct Dialogs : ::testing::Test
{
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so the bodies can rely on a display
        // and on the framework being up.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        // Both variables are set before the framework starts and before the user folder is first
        // asked for, so that settings are read and written under the temporary directory and not
        // in the home of whoever runs the tests.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        // Components, messages and modal states need the JUCE session, so it starts before any
        // test body builds a dialog.
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
        SysVarStoreVer2::setGlobalStore(&global);
    }
    // The global store is a plain pointer to a member of the fixture. It is cleared here, before
    // that member is destroyed, so that nothing reaches it through the pointer afterwards.
    void TearDown() override { SysVarStoreVer2::setGlobalStore(nullptr); }

    // Runs the message loop for 30 ms, which delivers posted clicks and the callbacks of modal
    // states that have ended. Without it a check right after triggerClick would still see the old
    // state.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }

    testsupport::TempDir home { "dialogs" };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    // Members are destroyed in reverse order: this store goes first, while the framework is still
    // up, and the temporary directory goes last.
    SysVarStoreVer2 global;
};

// Ends when the dialog leaves its modal state; the result it left with.
struct ModalHost : juce::Component
{
    explicit ModalHost(juce::Component& content)
    {
        // The content becomes a child without being owned, so the caller keeps it alive for as
        // long as the host shows it.
        addAndMakeVisible(content);
        setSize(content.getWidth(), content.getHeight());
        // The first argument leaves the keyboard focus alone. The host is not deleted when
        // dismissed, which it must not be, as the tests keep it on the stack. The callback
        // captures the host, and it runs from the message loop, so a pump has to come between the
        // press and reading the result.
        enterModalState(false, juce::ModalCallbackFunction::create([this](int r) { result = r; }));
    }
    // The value -1 means that no end has been delivered yet. The dialogs tested here end with 0 or
    // 1, so it cannot be mistaken for an answer.
    int result = -1;
};
}

TEST_F(Dialogs, AlarmReceiverDialogPlacesItsControlsAndSaveEndsWithOne)
{
    AlmRsvrEditComponent dialog;
    EXPECT_EQ(dialog.getWidth(), 380);
    EXPECT_EQ(dialog.getHeight(), 200);
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; };
    // Bounds are relative to each control's parent. The 70 wide Save button is centred in the 380
    // wide dialog, (380 - 70) / 2 = 155, and the group keeps 8 pixels free on both sides, 8 + 364
    // + 8 = 380.
    for (const auto& c : { Case { dialog.enabledToggle.get(), { 24, 32, 84, 24 } }, Case { dialog.portEditor.get(), { 168, 32, 184, 24 } },
                           Case { dialog.multicastGroup.get(), { 8, 72, 364, 96 } },
                           Case { dialog.multicastAddressEditor.get(), { 168, 96, 184, 24 } },
                           Case { dialog.multicastEnabledToggle.get(), { 24, 130, 84, 24 } },
                           Case { dialog.multicastPortEditor.get(), { 168, 130, 184, 24 } }, Case { &dialog.saveButton, { 155, 175, 70, 20 } } })
        EXPECT_EQ(c.c->getBounds(), c.bounds);
    EXPECT_EQ(dialog.enabledToggle->getButtonText(), "Enabled");
    EXPECT_EQ(dialog.multicastEnabledToggle->getButtonText(), "Enabled");
    // Reading stops at the first character that is not a digit, and a text without digits gives 0
    // instead of an error.
    EXPECT_EQ(dialoglook::leadingInteger("9876abc"), 9876);
    EXPECT_EQ(dialoglook::leadingInteger(""), 0);

    ModalHost host(dialog);
    dialog.saveButton.triggerClick();
    pump();
    EXPECT_EQ(host.result, 1);
}

TEST_F(Dialogs, AudioDialogIsEmptyWithoutADeviceManager)
{
    AudioSettingsComponent empty(nullptr);
    EXPECT_EQ(empty.selector, nullptr);
    EXPECT_EQ(empty.getWidth(), 400);
    juce::AudioDeviceManager manager;
    AudioSettingsComponent withManager(&manager);
    // An assertion and not an expectation, because the selector is dereferenced next.
    ASSERT_NE(withManager.selector, nullptr);
    // The selector then sets its own height to what it shows.
    EXPECT_EQ(withManager.selector->getBounds().withHeight(0), juce::Rectangle<int>(4, 4, 392, 0));
}

TEST_F(Dialogs, ProgramOptionsLimitsAreTwoDigitNumbers)
{
    ProgramOptionMenu options;
    options.setSize(800, 400);
    ASSERT_NE(options.getTabs(), nullptr);
    EXPECT_EQ(options.getTabs()->getCurrentTabIndex(), 0) << "opens on the general page";
    EXPECT_EQ(options.getTabs()->getTabNames(), juce::StringArray({ "General Settings", "Script Parameters" }));
    options.setMaxReplaySegments(6);
    options.setMaxLiveSegmentsLo(36);
    EXPECT_EQ(options.getMaxReplaySegments(), 6);
    EXPECT_EQ(options.getMaxLiveSegmentsLo(), 36);

    // The page is reached through its tab index, so the general page has to stay the first tab.
    auto* general = dynamic_cast<ProgramOptionGeneral*>(options.getTabs()->getTabContentComponent(0));
    ASSERT_NE(general, nullptr);
    general->replayEditor->setText({});
    // Goes in as typed text does, through the editor's input filter, which setText bypasses. Of
    // "123" the filter lets two characters in, and of "-a" below it lets none.
    general->replayEditor->insertTextAtCaret("123");
    EXPECT_EQ(general->replayEditor->getText(), "12");
    general->liveHighEditor->setText({});
    general->liveHighEditor->insertTextAtCaret("-a");
    EXPECT_EQ(general->liveHighEditor->getText(), "");
    EXPECT_EQ(options.getMaxLiveSegmentsHi(), 0) << "an empty editor reads 0";
}

// Follows two variables through the page: Speed is added with the button, Limit comes into being
// by switching names, and Limit is then removed. What the page leaves behind is checked after it
// is gone.
TEST_F(Dialogs, ScriptParametersPageEditsTheNonVolatileVariables)
{
    const auto file = getUserFolder().getChildFile("NonVolVar.json");
    // The page must start without stored variables, or the item counts below would be off.
    ASSERT_FALSE(file.existsAsFile());
    {
        ProgramOptionScript page;
        EXPECT_EQ(page.variableCombo->getNumItems(), 0);
        // Set without a notification, so that the combo's change handler does not run before the
        // value and unit have been typed.
        page.variableCombo->setText("Speed", juce::dontSendNotification);
        page.valueEditor->setText("42");
        page.unitEditor->setText("km/h");
        page.addButton->triggerClick();
        page.addButton->triggerClick();   // no check: listed twice
        pump();
        EXPECT_EQ(page.variableCombo->getNumItems(), 2);

        // The synchronous notification runs the change handler inside setText, so the editors can
        // be checked at once without a pump.
        page.variableCombo->setText("Limit", juce::sendNotificationSync);
        EXPECT_EQ(page.valueEditor->getText(), "") << "a new name shows an empty value";
        page.valueEditor->setText("80");
        page.variableCombo->setText("Speed", juce::sendNotificationSync);   // stores Limit's edits
        EXPECT_EQ(page.valueEditor->getText(), "42");
        EXPECT_EQ(page.unitEditor->getText(), "km/h");

        // Remove acts on the variable being shown, so Limit is selected again first.
        page.variableCombo->setText("Limit", juce::sendNotificationSync);
        page.removeButton->triggerClick();
        pump();
        EXPECT_EQ(page.variableCombo->getText(), "");
        EXPECT_EQ(page.valueEditor->getText(), "");
        // The count falls from 2 to 1 although Speed was listed twice: the store holds a name
        // once, and with Limit gone Speed is all that is left to list.
        EXPECT_EQ(page.variableCombo->getNumItems(), 1) << "rebuilt from the store without the removed one";
        page.restartButton->triggerClick();   // no script thread: nothing, no wait
    }
    // The page's store went: published to the global store and written to the file.
    EXPECT_EQ(global.getVariable("Speed").toString(), "42");
    ASSERT_TRUE(file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.contains("Speed"));
    // Limit had been stored when the combo switched to Speed, so its absence shows that the
    // removal reached the store and not just the list.
    EXPECT_FALSE(text.contains("Limit"));
    EXPECT_FALSE(global.getVariableNames().contains("")) << "no nameless variable";
}

// Restart asks the script thread a moment after the press, and the console goes on meanwhile.
TEST_F(Dialogs, ScriptRestartWaitsWithoutHoldingTheConsole)
{
    LogLines log;
    QncRun script(getUserFolder().getChildFile("scripts").getChildFile("Script.c").getFullPathName());
    // Waits for the first load to be logged and its thread to finish, so that the count of 1 is a
    // firm starting point and a second line can come from nothing but the restart.
    ASSERT_TRUE(testsupport::waitFor([&] { return log.count("Loading script settings") == 1 && ! script.isThreadRunning(); },
                                     std::chrono::seconds(10)));
    // The wait is a static shared by all pages, so the old value is kept and put back at the end
    // for the tests that follow.
    const int before = ProgramOptionScript::restartWaitMs;
    // A wait twice as long as the press is given, so that a press that waited stands out on a
    // busy machine too.
    ProgramOptionScript::restartWaitMs = 3000;
    {
        ProgramOptionScript page;
        const auto pressed = std::chrono::steady_clock::now();
        page.restartButton->triggerClick();
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(1500)) << "the press returns at once";
        EXPECT_EQ(log.count("Loading script settings"), 1);
        // The message loop has to run while waiting, since the click itself is a posted message.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count("Loading script settings") == 2; })) << "the script starts again";
        // Once the script has started again a modal component comes up. It is dismissed here with
        // 0 and the end is delivered by the pump, so nothing modal is open when the page goes.
        ASSERT_TRUE(testsupport::pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
        juce::ModalComponentManager::getInstance()->getModalComponent(0)->exitModalState(0);
        pump();
    }
    ProgramOptionScript::restartWaitMs = before;
}

TEST_F(Dialogs, DateArithmeticOfThePicker)
{
    struct Case { int day, year; const char* month; int h, m, s; int seconds; };
    // The times are seconds since 1970 in UTC. 1 January 2000 is 946684800, and 31 + 29 days of
    // 86400 seconds later is 1 March, 951868800, which holds only if 2000 counts as a leap year.
    // The last case has "mar" in lower case: the name is not recognised and falls back to January,
    // giving 946684800.
    for (const auto& c : { Case { 1, 2000, "Mar", 0, 0, 0, 951868800 }, Case { 29, 2000, "Feb", 0, 0, 0, 951782400 },
                           Case { 1, 2024, "Mar", 12, 30, 15, 1709296215 }, Case { 1, 1970, "Jan", 0, 0, 0, 0 },
                           Case { 31, 1999, "Dec", 23, 59, 59, 946684799 }, Case { 1, 2000, "mar", 0, 0, 0, 946684800 } })
        EXPECT_EQ(CalendarComponent::dateToSeconds(c.day, c.year, c.month, c.h, c.m, c.s), c.seconds) << c.day << c.month << c.year;
    // Months count from 0 here, while getShownMonth counts from 1. An unknown name also gives 0,
    // so it cannot be told apart from January.
    EXPECT_EQ(CalendarComponent::monthFromAbbreviation("Dec"), 11);
    EXPECT_EQ(CalendarComponent::monthFromAbbreviation("December"), 0);
    EXPECT_EQ(CalendarComponent::dayOfYear(1, 0, 70), 0);
    EXPECT_EQ(CalendarComponent::dateToSeconds(1, 3000, "Jan", 0, 0, 0), std::numeric_limits<int32_t>::max()) << "held to the 32-bit range";
}

TEST_F(Dialogs, PickerShowsTheMonthAndOkGivesTheChosenTime)
{
    CalendarComponent picker(951868800);   // 1 March 2000, a Wednesday
    EXPECT_EQ(picker.getWidth(), 210);
    EXPECT_EQ(picker.getShownMonth(), 3);
    EXPECT_EQ(picker.getShownYear(), 2000);
    // Cells are numbered from 1 along the rows, with Sunday in column 1 and Saturday in column 7,
    // so a Wednesday in the first row is cell 4. Cell 0 stands for no selection.
    EXPECT_EQ(picker.getSelectedCell(), 4) << "row 0, the Wednesday column";
    EXPECT_EQ(picker.getHeaderText(), "March 2000");
    EXPECT_EQ(picker.okButton.getBounds(), juce::Rectangle<int>(35, 225, 70, 20));
    EXPECT_EQ(picker.hourControl.getBounds(), juce::Rectangle<int>(0, 180, 70, 40));
    {
        ModalHost host(picker);
        picker.okButton.triggerClick();
        pump();
        EXPECT_EQ(host.result, 1);
        // The picker outlives this host and is read again below, so it is taken out before the
        // host goes.
        host.removeChildComponent(&picker);
    }
    EXPECT_EQ(picker.getTime(), 951868800);

    // 31 March 2024, then one month on: April has no 31st, so it counts on into May.
    CalendarComponent later(1711843200);
    EXPECT_EQ(later.getChosenDay(), 31);
    later.nextMonthButton.triggerClick();
    pump();
    EXPECT_EQ(later.getShownMonth(), 4);
    // The chosen day stays 31, but April has no cell for it, so none is selected. Ok still counts
    // 31 days from the start of April, and 1714521600 is midnight on 1 May 2024.
    EXPECT_EQ(later.getSelectedCell(), 0);
    later.okButton.triggerClick();
    pump();
    EXPECT_EQ(later.getTime(), 1714521600);

    // Year steps, and a 31-day month starting on a Saturday reaching the sixth row.
    CalendarComponent january(1704067200);   // 1 January 2024
    january.previousMonthButton.triggerClick();
    pump();
    EXPECT_EQ(january.getShownMonth(), 12);
    EXPECT_EQ(january.getShownYear(), 2023);
    january.nextMonthButton.triggerClick();
    pump();
    EXPECT_EQ(january.getShownYear(), 2024);
    CalendarComponent august(1785542400);    // 1 August 2026, a Saturday
    EXPECT_EQ(august.getCell(7), 1);
    // With the 1st in cell 7, the 31st falls in cell 7 + 30 = 37. Five rows end at cell 35, so a
    // sixth is needed.
    EXPECT_EQ(august.getCell(37), 31);
    EXPECT_EQ(august.getNumRows(), 6);
    // The cell handler takes a mouse event, so one is put together by hand and the handler is
    // called directly, without a pump.
    const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &august,
                                 &august, juce::Time(), {}, juce::Time(), 1, false);
    // Row 0, column 1 is the Sunday before the 1st, a cell without a day.
    august.cellClicked(0, 1, click);
    EXPECT_EQ(august.getChosenDay(), 1) << "an empty cell changes nothing";

    // 0 opens on the console's "now", the local calendar fields read as UTC.
    const int before = getLocalTimeFields();
    CalendarComponent now(0);
    const int after = getLocalTimeFields();
    EXPECT_GE(now.getTime(), before);
    EXPECT_LE(now.getTime(), after);
    std::time_t shown = (std::time_t) now.getTime();
    std::tm fields {};
    // The value holds local calendar fields encoded as if they were UTC, so it is taken apart with
    // gmtime_r. Using localtime_r would apply the zone offset a second time.
    gmtime_r(&shown, &fields);
    EXPECT_EQ(now.getShownYear(), fields.tm_year + 1900);
    EXPECT_EQ(now.getShownMonth(), fields.tm_mon + 1);
    EXPECT_EQ(now.getChosenDay(), fields.tm_mday);
}

TEST_F(Dialogs, NameAndConfirmationDialogs)
{
    LayoutTabbedBar bar;
    // A marker value: Cancel has to leave it as it is, and Ok has to replace it with the typed
    // text, extension included.
    bar.setPendingName("kept");
    {
        LayoutEditComponent rename(&bar);
        EXPECT_EQ(rename.nameEditor->getText(), "") << "starts empty";
        EXPECT_EQ(rename.okButton.getBounds(), juce::Rectangle<int>(120, 75, 70, 20));
        EXPECT_EQ(rename.cancelButton.getBounds(), juce::Rectangle<int>(190, 75, 70, 20));
        ModalHost host(rename);
        rename.cancelButton.triggerClick();
        pump();
        EXPECT_EQ(host.result, 0);
        EXPECT_EQ(bar.getPendingName(), "kept");
        host.removeChildComponent(&rename);
    }
    {
        LayoutEditComponent rename(&bar);
        rename.nameEditor->setText("evening.json");
        ModalHost host(rename);
        rename.okButton.triggerClick();
        pump();
        EXPECT_EQ(host.result, 1);
        EXPECT_EQ(bar.getPendingName(), "evening.json");
        host.removeChildComponent(&rename);
    }

    // The second argument picks the form: 1 shows Ok and Cancel side by side, 0 shows Ok alone.
    // Both forms are centred on x = 190, the pair spanning 120 to 260 and the single button 155 to
    // 225.
    MessageComponent ask("Please confirm layout DELETION!!!!", 1);
    MessageComponent tell("Done", 0);
    for (auto* m : { &ask, &tell })
        (void) m->createComponentSnapshot(m->getLocalBounds());   // painting places the buttons
    EXPECT_EQ(ask.okButton.getBounds(), juce::Rectangle<int>(120, 55, 70, 20));
    EXPECT_EQ(ask.secondButton.getBounds(), juce::Rectangle<int>(190, 55, 70, 20));
    EXPECT_EQ(ask.secondButton.getButtonText(), "Cancel");
    EXPECT_EQ(tell.okButton.getBounds(), juce::Rectangle<int>(155, 55, 70, 20));
    // With a single button the second one is never placed and keeps its empty bounds.
    EXPECT_TRUE(tell.secondButton.getBounds().isEmpty());

    RenameFolderComponent folder("North");
    EXPECT_EQ(folder.nameEditor->getText(), "North");
    ModalHost host(folder);
    folder.nameEditor->setText({});
    folder.okButton.triggerClick();
    // Return is tried next to the button, as both ways of confirming must refuse an empty name.
    // The host is still modal afterwards, so the same one serves for the accepted name.
    folder.textEditorReturnKeyPressed(*folder.nameEditor);
    pump();
    EXPECT_EQ(host.result, -1) << "an empty name keeps the dialog open";
    folder.nameEditor->setText("South");
    folder.textEditorReturnKeyPressed(*folder.nameEditor);
    pump();
    EXPECT_EQ(host.result, 1);
    host.removeChildComponent(&folder);
}

TEST_F(Dialogs, SiteEditShowsTheRecordAndWritesTheRequest)
{
    auto site = juce::JSON::parse(R"({"name": "Depot", "url": "10.0.0.5", "site_id": "S1", "user": "op", "pass_video": "v1",
        "pass_menu": "m1", "connection_https": 1, "display_maxcams": true, "static_location": 1, "latitude": 51.5,
        "longitude": -0.25, "append_all": "&q=1"})");
    SiteEditComponent dialog(site);
    EXPECT_EQ(dialog.getHeight(), 624);
    EXPECT_EQ(dialog.okButton.getBounds(), juce::Rectangle<int>(155, 599, 70, 20));
    EXPECT_EQ(dialog.toggle("static_location").getBounds(), juce::Rectangle<int>(70, 222, 224, 22));
    EXPECT_EQ(dialog.locationEditor().getText(), "51.5,-0.25");
    EXPECT_TRUE(dialog.locationEditor().isVisible());
    EXPECT_EQ(dialog.editor("pass_video").getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    EXPECT_TRUE(dialog.toggle("connection_https").getToggleState());
    // The record has no auto_health entry, and a missing flag reads as off.
    EXPECT_FALSE(dialog.toggle("auto_health").getToggleState());

    dialog.toggle("static_location").triggerClick();
    pump();
    // Switching the static location off hides the position field but keeps its text. The cases
    // below still get a latitude and longitude from it.
    EXPECT_FALSE(dialog.locationEditor().isVisible());

    struct Case { const char* typed; const char* latitude; const char* longitude; };
    // A position is written only if the text splits at commas into exactly two parts. Spaces are
    // kept, an empty second part counts, and a comma inside quotes does not split, so "1,5" in
    // quotes followed by ,2 gives two parts. One part, three parts or an empty text write no
    // position.
    for (const auto& c : { Case { "51.5 , -0.25", "51.5 ", " -0.25" }, Case { "51.5,", "51.5", "" }, Case { "51.5", nullptr, nullptr },
                           Case { "1,2,3", nullptr, nullptr }, Case { "", nullptr, nullptr }, Case { "\"1,5\",2", "\"1,5\"", "2" } })
    {
        dialog.locationEditor().setText(c.typed);
        // A fresh request for each case, or a latitude written by an earlier one would still be
        // there when its absence is checked.
        juce::DynamicObject::Ptr request = new juce::DynamicObject();
        dialog.saveToSite(request.get());
        EXPECT_EQ(request->getProperty("pass_video").toString(), "v1") << "passwords in clear in the request";
        EXPECT_FALSE((bool) request->getProperty("static_location"));
        EXPECT_EQ(request->getProperty("append_lo").toString(), "");
        if (c.latitude == nullptr)
            EXPECT_FALSE(request->hasProperty("latitude")) << c.typed;
        else
        {
            EXPECT_EQ(request->getProperty("latitude").toString(), c.latitude) << c.typed;
            EXPECT_EQ(request->getProperty("longitude").toString(), c.longitude) << c.typed;
        }
    }
    // A null request has to be accepted without a crash.
    dialog.saveToSite(nullptr);

    SiteEditComponent other(juce::JSON::parse(R"({"static_location": 2, "latitude": "", "longitude": 3})"));
    // A static_location of 2 does not count as on, unlike the 1 in the record above. An empty
    // latitude leaves the whole position field empty, even though a longitude is present.
    EXPECT_FALSE(other.toggle("static_location").getToggleState());
    EXPECT_FALSE(other.locationEditor().isVisible());
    EXPECT_EQ(other.locationEditor().getText(), "");
}

// The site's Digest-only choice is shown and written back; a site that does not say (a new
// one) starts with it on.
TEST_F(Dialogs, SiteEditShowsAndWritesTheDigestOnlyChoice)
{
    struct Case { const char* site; bool shown; };
    for (const auto& c : { Case { R"({"digest_only": 0})", false }, Case { R"({"digest_only": 1})", true }, Case { "{}", true } })
    {
        SiteEditComponent dialog(juce::JSON::parse(c.site));
        auto& choice = dialog.toggle("digest_only");
        EXPECT_EQ(choice.getButtonText(), "Digest Logins Only (no password in clear)") << c.site;
        EXPECT_TRUE(choice.isVisible() && dialog.getLocalBounds().contains(choice.getBounds())) << c.site;
        EXPECT_EQ(choice.getToggleState(), c.shown) << c.site;
        juce::DynamicObject::Ptr request = new juce::DynamicObject();
        dialog.saveToSite(request.get());
        EXPECT_EQ((int) request->getProperty("digest_only"), c.shown ? 1 : 0) << c.site;
        // Changes the state without running click handlers. The second save overwrites the
        // property in the same request, which shows that the toggle is read at the time of saving.
        choice.setToggleState(! c.shown, juce::dontSendNotification);
        dialog.saveToSite(request.get());
        EXPECT_EQ((int) request->getProperty("digest_only"), c.shown ? 0 : 1) << c.site;
    }
}

// A stored position opens as it was stored, to its last digit, and "Ok" hands it back unchanged.
TEST_F(Dialogs, SiteEditKeepsEveryDigitOfAStoredPosition)
{
    struct Case { juce::var latitude, longitude; const char* shown; };
    // Whole zeros show as 0 whether stored as a double or an integer, 1.0e-7 is written out
    // without an exponent, and positions stored as strings are shown as they are, leading space
    // included.
    for (const auto& c : { Case { 51.50123456789, -0.12345678901, "51.50123456789,-0.12345678901" }, Case { 0.0, 0, "0,0" },
                           Case { 1.0e-7, 179.99999999, "0.0000001,179.99999999" }, Case { "51.5012345", " -0.1", "51.5012345, -0.1" } })
    {
        auto* record = new juce::DynamicObject();
        record->setProperty("static_location", 1);
        record->setProperty("latitude", c.latitude);
        record->setProperty("longitude", c.longitude);
        // The braces matter: with parentheses the line would declare a function. The var also
        // takes over the reference-counted record, so it is not deleted by hand.
        SiteEditComponent dialog { juce::var(record) };
        EXPECT_EQ(dialog.locationEditor().getText(), c.shown);
        juce::DynamicObject::Ptr request = new juce::DynamicObject();
        dialog.saveToSite(request.get());
        // The request may hold a position as text or as a number, so both sides are turned into
        // doubles. The comparison is exact, so a digit lost on the way through the text field
        // would show.
        const auto number = [](const juce::var& v) { return v.isString() ? v.toString().getDoubleValue() : (double) v; };
        EXPECT_EQ(number(request->getProperty("latitude")), number(c.latitude)) << c.shown;
        EXPECT_EQ(number(request->getProperty("longitude")), number(c.longitude)) << c.shown;
    }
}

TEST_F(Dialogs, DecoderDialogsShowTheirEntriesAndWriteTheirRequests)
{
    SiteDecoderEditComponent decoder(juce::JSON::parse(R"({"name": "Wall", "url": "10.0.0.7", "site_id": "D1", "user": "op",
        "pass_video": "pw", "pass_menu": "never", "connection_https": 1})"));
    EXPECT_EQ(decoder.okButton.getBounds(), juce::Rectangle<int>(155, 259, 70, 20));
    EXPECT_TRUE(decoder.httpsToggle.getToggleState());
    EXPECT_FALSE(decoder.httpsToggle.isEnabled()) << "shown, not changed";
    juce::DynamicObject::Ptr request = new juce::DynamicObject();
    decoder.saveToSite(request.get());
    juce::StringArray keys;
    for (const auto& p : request->getProperties())
        keys.add(p.name.toString());
    // The order of the keys is checked as well as their names. The pass_menu of the record is left
    // out of the request, while the append fields are written although the record has none.
    EXPECT_EQ(keys, juce::StringArray({ "site_id", "name", "url", "user", "pass_video", "connection_https", "append_all", "append_hi",
                                        "append_med", "append_lo" }));
    EXPECT_TRUE((bool) request->getProperty("connection_https"));

    DecoderSiteEditComponent empty(juce::JSON::parse(R"({"site_id": "S9"})"));
    EXPECT_TRUE(empty.siteIdEditor->isReadOnly());
    EXPECT_EQ(empty.userEditor->getText(), "");
    EXPECT_FALSE(empty.httpsToggle.getToggleState());
    EXPECT_TRUE(empty.encipherCredentials().isNotEmpty()) << "the enciphered \",\"";

    empty.userEditor->setText("admin");
    empty.passwordEditor->setText("s3cr,et");
    juce::DynamicObject::Ptr update = new juce::DynamicObject();
    empty.saveToSite(update.get());
    const auto credentials = update->getProperty("credentials").toString();
    EXPECT_FALSE(credentials.contains("admin")) << "never in clear";
    // The enciphered credentials go into a new record, as they would come back from storage. User
    // and password travel in this one field, joined by a comma, and a second dialog has to take
    // them apart again.
    auto* entry = new juce::DynamicObject();
    entry->setProperty("site_id", "S9");
    entry->setProperty("credentials", credentials);
    entry->setProperty("connection_https", true);
    DecoderSiteEditComponent again { juce::var(entry) };
    EXPECT_EQ(again.userEditor->getText(), "admin");
    EXPECT_EQ(again.passwordEditor->getText(), "s3cr") << "a comma in the password cuts it on reading";
    EXPECT_TRUE(again.httpsToggle.getToggleState());
}
