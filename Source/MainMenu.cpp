/*
 * Builds the popup for each top-level menu and carries out the item chosen from it, working
 * directly on the main content component's settings, views and services. The two halves are tied
 * together by item ids: an id given out in getMenuForIndex has to be handled in menuItemSelected.
 * Switches change their flag or height first, then bring the window into line, then have the owner
 * write the settings or the layout. Imports and exports leave as messages through the owner, while
 * the settings entries run a modal dialog that is filled from the live objects and read back once
 * it closes.
 */
#include "MainMenu.h"
#include "AboutComponent.h"
#include "AlmRsvrEditComponent.h"
#include "AmsSettingsComponent.h"
#include "AudioSettingsComponent.h"
#include "Logging.h"
#include "MainContentComponent.h"
#include "MainWindow.h"
#include "ProgramOptionMenu.h"

#include <algorithm>
#include <iterator>

namespace
{
// Each switch of the window's view goes to the log, so that a log tells which view a fault came in.
void logViewMode(const char* item, bool on)
{
    logPrintf("Execute menuView %s %s", item, on ? "on" : "off");
}
}

// Takes just the reference, so the menu may be created before the schemes, the layout bar or the
// services exist; the methods below test those pointers each time they use them.
MainMenu::MainMenu(MainContentComponent& o) : owner(o) {}

MainMenu::~MainMenu()
{
    logPrintf("~MainMenu");
}

// Built afresh on every call, so ticks and greyed entries show the state of that moment. The index
// is the position in the menu bar's list of names, so the cases must keep that list's order; an
// index outside 0 to 3 gives an empty menu.
juce::PopupMenu MainMenu::getMenuForIndex(int topLevelIndex, const juce::String&)
{
    juce::PopupMenu menu;
    const auto& s = owner.settings;
    switch (topLevelIndex)
    {
        case 0:
        {
            juce::PopupMenu imports;
            // The import and export ids are plain numbers repeated in menuItemSelected; a change
            // here has to be made there too.
            imports.addItem(1100, "File");
            imports.addItem(1101, "Drive");
            imports.addItem(1102, "Folder");
            imports.addSeparator();
            imports.addItem(1103, "Playlist");
            imports.addSeparator();
            imports.addItem(1104, "KavroTarnwell");
            menu.addSubMenu("Imports", imports);
            juce::PopupMenu exports;
            exports.addItem(1200, "DVD Burner");
            exports.addItem(1300, "Image Snapshot");
            menu.addSubMenu("Exports", exports);
            menu.addSeparator();
            menu.addItem(quit, "Quit");
            break;
        }
        case 1:
        {
            // Disabled, so it cannot be chosen and menuItemSelected has no case for it; its tick
            // tells whether the menu height is other than 0.
            menu.addItem(menuShown, "Menu", false, s.menuHeight != 0);
            menu.addItem(layoutBar, "LayoutBar", true, s.layoutBarHeight != 0);
            menu.addSeparator();
            menu.addItem(dualMonitor, "Dual Monitor", true, owner.dualView);
            menu.addSeparator();
            menu.addItem(kioskMode, "Kiosk Mode", true, s.kioskMode);
            // The way back to a window from full screen, which Kiosk Mode off leaves the window in
            // and a start with a full-screen window stored opens it in.
            auto* window = dynamic_cast<juce::DocumentWindow*>(owner.getParentComponent());
            menu.addItem(fullScreen, "Full Screen", window != nullptr, window != nullptr && window->isFullScreen());
            menu.addSeparator();
            menu.addItem(freestyleMode, "Freestyle Mode", true, owner.freestyleMode);
            menu.addSeparator();
            if (auto* schemes = owner.schemes.get())
            {
                juce::PopupMenu schemeMenu;
                // A scheme's id is firstScheme plus its position, which menuItemSelected subtracts
                // again: the third scheme is firstScheme + 2. The tick compares scheme ids, not
                // positions. With no schemes the submenu is greyed out.
                for (int i = 0; i < schemes->getNumSchemes(); ++i)
                    schemeMenu.addItem(firstScheme + i, schemes->getSchemeName(i), true,
                                       schemes->getSchemeId(i) == schemes->getCurrentSchemeId());
                menu.addSubMenu("Scheme", schemeMenu, schemeMenu.getNumItems() > 0);
            }
            break;
        }
        case 2:
            menu.addItem(programOptions, "Program Options");
            menu.addItem(alarmReceiver, "Alarm Receiver");
            menu.addItem(audioSettings, "Audio Settings");
            // The asset-server dialog is offered here, beside the other service settings.
            menu.addItem(assetServer, "AMS Settings");
            menu.addItem(customise, "Customise...", true, ! owner.paletteWindows.isEmpty());
            break;
        case 3:
            menu.addItem(about, "About");
            break;
        default:
            break;
    }
    return menu;
}

// Wraps an action name in a message and passes it to the owner's processMessage, as if it had
// arrived from elsewhere. The var takes over the reference-counted object, so nothing is deleted
// here.
void MainMenu::sendMenuAction(const char* action)
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "MenuAction");
    m->setProperty("origin", "MainMenu");
    m->setProperty("action", action);
    owner.processMessage(juce::var(m));
}

// Blocks until the dialog is closed and returns its result. The content stays the caller's, which
// is why callers can keep it on the stack and read its fields afterwards. Closing by Escape or the
// close button gives 0, which the alarm receiver and AMS dialogs take as a cancel.
int MainMenu::runDialog(juce::Component& content, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned(&content);
    options.dialogTitle = title;
    // findColour looks in the component and then in its look and feel, so both are asked first
    // whether they hold this colour; if neither does, the ordinary window background is used.
    options.dialogBackgroundColour = owner.isColourSpecified(0x1005702) || owner.getLookAndFeel().isColourSpecified(0x1005702)
                                         ? owner.findColour(0x1005702)
                                         : owner.findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = owner.getTopLevelComponent();
    return options.runModal();
}

// The id alone decides, so the top-level index is ignored. Cases for fixed ids return from inside
// the switch; what falls out of it is either a scheme or an id that does nothing.
void MainMenu::menuItemSelected(int itemId, int)
{
    auto& s = owner.settings;
    const int defaultBarHeight = juce::LookAndFeel::getDefaultLookAndFeel().getDefaultMenuBarHeight();
    switch (itemId)
    {
        case 1100: sendMenuAction("open_parfile"); return;
        case 1101: sendMenuAction("import_drive"); return;
        case 1102: sendMenuAction("import_folder"); return;
        case 1103: sendMenuAction("open_playlist"); return;
        case 1104: sendMenuAction("tarnwell_import"); return;
        case 1200: sendMenuAction("export_dvd"); return;
        case 1300: sendMenuAction("snapshot"); return;
        case quit:
            // Goes through the application's own handling of a quit request instead of ending the
            // message loop from here.
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
            return;
        case layoutBar:
            // The height is also the on/off flag, with 0 meaning hidden. A bar stored at another
            // height therefore comes back at the default one: 40 goes to 0, then to
            // defaultBarHeight.
            s.layoutBarHeight = s.layoutBarHeight == 0 ? defaultBarHeight : 0;
            if (auto* bar = owner.layoutTabBar.get())
                bar->setSize(bar->getWidth(), s.layoutBarHeight);
            owner.resized();
            owner.keepSettings();
            logViewMode("LayoutBar", s.layoutBarHeight != 0);
            return;
        case dualMonitor:
            if (owner.dualView)
                owner.dualView = false;
            else
            {
                // Set before setDualView so that a display is picked anew, and not the one used
                // the last time the dual view was open.
                owner.dualViewNum = -1;
                owner.dualView = true;
            }
            owner.setChangedFlag(true);
            // Comes after the flag, since it opens or closes the window to match it; the views are
            // stored after that, so the layout holds the new state.
            owner.setDualView();
            owner.keepViewLayout(true);
            logViewMode("Dual Monitor", owner.dualView);
            return;
        case kioskMode:
        {
            s.kioskMode = ! s.kioskMode;
            auto* window = dynamic_cast<juce::DocumentWindow*>(owner.getParentComponent());
            if (window == nullptr)
                return;
            // Set in both directions: switching kiosk mode off brings back the title bar but does
            // not leave full screen.
            window->setFullScreen(true);
            // A height of 0 takes effect only on JUCE's own title bar, so the native one is
            // switched off for kiosk mode and back on after it.
            window->setUsingNativeTitleBar(! s.kioskMode);
            window->setTitleBarHeight(s.kioskMode ? 0 : defaultBarHeight);
            owner.keepSettings();
            logViewMode("Kiosk Mode", s.kioskMode);
            return;
        }
        case fullScreen:
        {
            auto* window = dynamic_cast<juce::DocumentWindow*>(owner.getParentComponent());
            if (window == nullptr)
                return;
            // The state aimed for, read once before anything changes; the steps below rely on it
            // and not on the window, which they alter.
            const bool on = ! window->isFullScreen();
            // A window leaving full screen leaves kiosk mode with it: a window without its title
            // bar could not be moved.
            if (! on && s.kioskMode)
            {
                s.kioskMode = false;
                window->setUsingNativeTitleBar(true);
                window->setTitleBarHeight(defaultBarHeight);
                logViewMode("Kiosk Mode", false);
            }
            // Only a MainWindow on its way out takes its own route; going in, and any other kind
            // of DocumentWindow, uses setFullScreen.
            if (auto* main = dynamic_cast<MainWindow*>(window); main != nullptr && ! on)
                main->leaveFullScreen();
            else
                window->setFullScreen(on);
            owner.keepSettings();
            logViewMode("Full Screen", on);
            return;
        }
        case freestyleMode:
            owner.freestyleMode = ! owner.freestyleMode;
            owner.setFreestyleMode(true);
            owner.setChangedFlag(true);
            // False, unlike the dual view's call: setFreestyleMode(true) has already stored the
            // view that was left.
            owner.keepViewLayout(false);
            logViewMode("Freestyle Mode", owner.freestyleMode);
            return;
        case customise:
            owner.togglePaletteWindow();
            return;
        case programOptions: runProgramOptions(); return;
        case alarmReceiver: runAlarmReceiver(); return;
        case audioSettings: runAudioSettings(); return;
        case assetServer: runAssetServerSettings(); return;
        case about:
        {
            logPrintf("Execute menuAbout");
            AboutComponent box;
            runDialog(box, "About");
            return;
        }
        default:
            break;
    }
    // Accepts only positions that exist: with three schemes, firstScheme + 2 is taken and
    // firstScheme + 3 ignored. The null test must stay ahead of the count.
    if (itemId >= firstScheme && owner.schemes != nullptr && itemId - firstScheme < owner.schemes->getNumSchemes())
    {
        owner.schemes->selectScheme(itemId - firstScheme);
        if (auto* bar = owner.layoutTabBar.get())
        {
            // Read after selectScheme so that it is the new scheme's colour, then given to the
            // tabs one by one.
            const auto tabColour = bar->findColour(0x1005816);
            for (int i = 0; i < bar->getNumTabs(); ++i)
                bar->setTabBackgroundColour(i, tabColour);
        }
        owner.keepSettings();
        // Built by hand because sendMenuAction would put MainMenu as the origin, and this message
        // carries MainActions.
        auto* m = new juce::DynamicObject();
        m->setProperty("type", "MenuAction");
        m->setProperty("origin", "MainActions");
        m->setProperty("action", "update_scheme");
        owner.processMessage(juce::var(m));
        owner.repaint();
    }
}

void MainMenu::runProgramOptions()
{
    auto& s = owner.settings;
    auto options = std::make_unique<ProgramOptionMenu>();
    options->setSize(800, 400);
    options->setMaxReplaySegments(s.MaxReplayMultiwaySegs);
    options->setMaxLiveSegmentsHi(s.MaxLiveMultiway_hi);
    options->setMaxLiveSegmentsMed(s.MaxLiveMultiway_med);
    options->setMaxLiveSegmentsLo(s.MaxLiveMultiway_lo);
    runDialog(*options, "Program Options");
    // Read back however the window was closed: it has no buttons of its own.
    const int before[] = { s.MaxReplayMultiwaySegs, s.MaxLiveMultiway_hi, s.MaxLiveMultiway_med, s.MaxLiveMultiway_lo };
    s.MaxReplayMultiwaySegs = options->getMaxReplaySegments();
    s.MaxLiveMultiway_hi = options->getMaxLiveSegmentsHi();
    s.MaxLiveMultiway_med = options->getMaxLiveSegmentsMed();
    s.MaxLiveMultiway_lo = options->getMaxLiveSegmentsLo();
    options = nullptr;
    // The setters are static and do not use the pointer; it only tells whether there is a site
    // database to limit. Without one the new values still go into the settings.
    if (theSiteDatabase != nullptr)
    {
        SiteDatabase::setMaxReplaySegments(s.MaxReplayMultiwaySegs);
        SiteDatabase::setMaxLiveSegmentsHi(s.MaxLiveMultiway_hi);
        SiteDatabase::setMaxLiveSegmentsMed(s.MaxLiveMultiway_med);
        SiteDatabase::setMaxLiveSegmentsLo(s.MaxLiveMultiway_lo);
        // The dialog has no value of its own for this limit, so it follows the low one: a low
        // limit of 8 sets both to 8.
        SiteDatabase::setMaxLiveSegmentsVeryLo(s.MaxLiveMultiway_lo);
    }
    // Closing the window is how its values are confirmed: new limits are kept from then on.
    const int after[] = { s.MaxReplayMultiwaySegs, s.MaxLiveMultiway_hi, s.MaxLiveMultiway_med, s.MaxLiveMultiway_lo };
    // Compares all four limits in the same order, so closing the window without a change causes no
    // write, while changing just one of them does.
    if (! std::equal(std::begin(before), std::end(before), std::begin(after)))
        owner.keepSettings();
}

// Does nothing without a receiver. A result of 0 leaves the receiver and the settings file as they
// were.
void MainMenu::runAlarmReceiver()
{
    auto* receiver = owner.alarmReceiver.get();
    if (receiver == nullptr)
        return;
    logPrintf("Execute menuAlmRsvr");
    AlmRsvrEditComponent dialog;
    dialog.enabledToggle->setToggleState(receiver->almEnabled, juce::dontSendNotification);
    dialog.multicastEnabledToggle->setToggleState(receiver->mcEnabled, juce::dontSendNotification);
    dialog.portEditor->setText(juce::String(receiver->almPort), true);
    dialog.multicastAddressEditor->setText(receiver->mcIp, true);
    dialog.multicastPortEditor->setText(juce::String(receiver->mcPort), true);
    if (runDialog(dialog, "Alarm Receiver") == 0)
        return;
    receiver->almPort = dialoglook::leadingInteger(dialog.portEditor->getText());
    receiver->setMulticastGroup(dialog.multicastAddressEditor->getText());
    receiver->mcPort = dialoglook::leadingInteger(dialog.multicastPortEditor->getText());
    receiver->almEnabled = dialog.enabledToggle->getToggleState();
    receiver->mcEnabled = dialog.multicastEnabledToggle->getToggleState();
    // Called last, so that it finds the ports, the group and both switches already set.
    receiver->startReceiving();
    owner.keepSettings();
}

void MainMenu::runAudioSettings()
{
    auto* audio = owner.audioObject.get();
    if (audio == nullptr)
        return;
    logPrintf("Execute menuAudio");
    // Without a player there is no device manager, and the dialog is given a null pointer in its
    // place.
    AudioSettingsComponent dialog(audio->getPlayer() != nullptr ? audio->getPlayer()->getDeviceManager() : nullptr);
    dialog.setSize(400, 400);
    runDialog(dialog, "Audio");
    // The device was chosen while the dialog was open; its close keeps the choice.
    owner.keepSettings();
}

// The dialog works on its own copies of the client's values. They are filled in before
// loadSettings is called and go back to the client only when the result is not 0, so a value added
// here needs a line in both blocks.
void MainMenu::runAssetServerSettings()
{
    auto* client = owner.assetServer.get();
    if (client == nullptr)
        return;
    logPrintf("Execute menuAMS");
    AmsSettingsComponent dialog(client, &owner.amsSiteTarget);
    dialog.address = client->getAddress();
    dialog.https = client->https;
    dialog.user = client->getUser();
    dialog.password = client->getPassword();
    dialog.pollServerAvailability = client->pollServerAvailability;
    dialog.pollServerIntervalSeconds = client->pollServerIntervalSeconds;
    dialog.pollGpsInfo = client->pollGpsInfo;
    dialog.pollGpsIntervalSeconds = client->pollGpsIntervalSeconds;
    dialog.loadSettings();
    if (runDialog(dialog, "AMS Settings") == 0)
        return;
    client->setAddress(dialog.address);
    client->https = dialog.https;
    client->setUser(dialog.user);
    client->setPassword(dialog.password);
    client->pollServerAvailability = dialog.pollServerAvailability;
    client->pollServerIntervalSeconds = dialog.pollServerIntervalSeconds;
    client->pollGpsInfo = dialog.pollGpsInfo;
    client->pollGpsIntervalSeconds = dialog.pollGpsIntervalSeconds;
    owner.keepSettings();
}
