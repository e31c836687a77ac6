/*
 * Builds, connects and takes down the parts of the running console: settings, layout and views,
 * site database, alarm and session receivers, control server, start-up script and telemetry
 * keyboard. What these parts report arrives in listener callbacks and mostly goes on to the
 * router, while broadcastJson() sends JSON text out to the views and the site database. Two
 * documents hold the state: the settings, read through loadDocument() and loadState(), and the
 * layout, which storeViewLayout() fills from the views and setFreestyleMode() loads back into
 * them. The constructor makes the objects that loadState() configures before it loads the file,
 * and the destructor saves before it removes the objects that saveState() reads.
 */
#include "MainContentComponent.h"
#include "ControlToken.h"
#include "NetworkSupport.h"
#include "ConsoleMenuBar.h"
#include "StoredPassword.h"
#include "ConsolePlugins.h"
#include "MulticastSites.h"
#include "CrashLog.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "Logging.h"
#include "StoreUser.h"
#include "UserFolders.h"
#include "Utilities.h"
#include <cstdlib>
#include <mutex>

namespace
{
// The files of the user's that could not be read, named in one message box: they are reported
// one by one as start-up reads them, and the box takes every text that came before it opens.
void showUnreadableFilesInOneBox()
{
    // The texts not yet shown, with the lock that guards them, since a report may come from
    // another thread than the one that opens the box.
    struct Pending
    {
        std::mutex lock;
        juce::StringArray texts;
    };
    // Both lambdas hold a share of this, so it outlives the function, and a box already queued
    // still has its texts after the handler is replaced or cleared.
    auto pending = std::make_shared<Pending>();
    setUnreadableFileHandler([pending](const juce::String& text) {
        const std::lock_guard<std::mutex> held(pending->lock);
        pending->texts.add(text);
        // The text that finds the list empty queues the box, and later ones ride along. Three
        // reports before the message loop runs see sizes 1, 2 and 3: one box is queued, and it
        // shows three paragraphs.
        if (pending->texts.size() > 1)
            return;
        juce::MessageManager::callAsync([pending] {
            juce::StringArray texts;
            {
                const std::lock_guard<std::mutex> held(pending->lock);
                // Swapping under the lock leaves the shared list empty, so the next report sees
                // size 1 again and queues a new box. The lock is released before the box is made,
                // so a reporting thread does not wait for it.
                texts.swapWith(pending->texts);
            }
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, unreadableFilesTitle,
                                                   texts.joinIntoString("\n\n"));
        });
    });
}
} // namespace

// The order of the steps matters: the global store and the objects that take settings come first,
// then the settings and layout, then the site database, and last the parts that bring in outside
// events. A part moved up may find a null pointer or default settings where it expects loaded
// ones.
MainContentComponent::MainContentComponent(const juce::File& settingsFile)
    : juce::FileBasedDocument("", "*.*", "Choose a settinngs file to load", "Save settinngs")
{
    // Only the running console shows them; a test builds the component without an application
    // and may watch the reports itself.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        showUnreadableFilesInOneBox();
#if BT_HAVE_MESSAGE_ROUTING
    router = createMainContentRouter(*this);
#endif
    // Cleared first, so that code reached while the parts below are being made finds null instead
    // of an object of an earlier component.
    theSiteDatabase = nullptr;
    theActiveAlarms = nullptr;
    SysVarStoreVer2::setGlobalStore(nullptr);

    setRepaintsOnMouseActivity(true);
    setSize(1200, 720);

    const auto nowMs = juce::Time::currentTimeMillis();
    // Seconds times 1000 plus the remaining milliseconds gives the time in milliseconds again, cut
    // to 32 bits: 5123 ms becomes 5 * 1000 + 123. The sum is unsigned, so it wraps round without
    // undefined behaviour.
    std::srand((unsigned) ((uint32_t) (nowMs / 1000) * 1000u + (uint32_t) (nowMs % 1000)));

    registerConsolePlugins();
    settings = ApplicationSettings();
    mainMenu = std::make_unique<MainMenu>(*this);
    // Set before the settings are loaded, so a failed load still leaves usable heights. resized()
    // lays the two bars out by these fields.
    settings.menuHeight = settings.layoutBarHeight = juce::LookAndFeel::getDefaultLookAndFeel().getDefaultMenuBarHeight();
    mainActions = std::make_unique<MainActions>(*this);
    // Until this is set, MainActions drops its broadcasts silently, because it tests the function
    // before calling it.
    mainActions->broadcast = [this](const juce::var& m) { broadcastJson(m); };
    schemes = std::make_unique<SchemesComponent>();
    schemes->createSchemes();
    // The docked controls' button pictures follow the scheme's darkness.
    ControlsPanelComponent::setSchemeSource([] { return schemeIsDark; });

    // The store is built with the scopes, and the scopes are then given the store, so each knows
    // the other. The destructor clears the global pointer and the scopes' pointer before it
    // deletes the store.
    globalStore = std::make_unique<SysVarStoreVer2>(&scopes);
    scopes.setGlobalStore(globalStore.get());
    SysVarStoreVer2::setGlobalStore(globalStore.get());
    getGlobalVariable("Internal Variables");
    getGlobalVariable("Script Output");
    globalStore->addActionListener(this);

    activeAlarms = std::make_unique<ActiveAlarms>();
    activeAlarms->alarmLimit = 200;
    theActiveAlarms = activeAlarms.get();
    activeAlarms->addListener(this);

    logString("Loading application settings: %s", settingsFile.getFullPathName().toRawUTF8());
    // Set before loadFrom(), which puts the former file back when a load fails. Without it,
    // getFile() would name no file after a failed first load, and the destructor's save would have
    // no target.
    setFile(settingsFile);
    keepSoon.fire = [this] { keepSettings(); };
    // The result may come on another thread, so it is posted to the message thread. The flag is a
    // shared object captured by value: it can still be read once the component is gone, and "this"
    // is not used unless the flag is true.
    settingsWriter = std::make_unique<SettingsFileWriter>(settingsFile, [this, alive = settingsAlive](const juce::Result& result) {
        juce::MessageManager::callAsync([this, alive, result] {
            if (alive->load())
                settingsWritten(result);
        });
    });

    // The receiver, the audio object and the asset server must exist before loadFrom() below,
    // because loadState() skips each one that is null. The receiver does not start receiving until
    // near the end of the constructor, when it has its loaded ports and hosts.
    alarmReceiver = std::make_unique<AlmRcvObject>("EDP");
    alarmReceiver->addListener(this);
    mqttWorker = std::make_unique<MQTTThreadObject>();
    mqttWorker->addListener(this);
    createAudioDevice();
    assetServer = std::make_unique<AmsComponent>("amsComp");
    assetServer->setSiteTarget(&amsSiteTarget);
    // Its polls stay off until the settings switch them on; the worker also serves the
    // asset-server dialog's connection check.
    assetServer->start();

    const auto siteDatabasePath = userFolderRelativePath("tarnwell.json");
    const auto nonVolatilePath = userFolderRelativePath("NonVolVar.json");
    // Loads the non-volatile variables into the global store and writes the file back.
    nonVolatileDocument = std::make_unique<StoreUser>(resolveDocumentsPath(nonVolatilePath));
    nonVolatileDocument = nullptr;

    // Called ahead of the two steps that open these files: the layout is read by loadFrom() or its
    // fallback, the sites by createSiteDatabase().
    demoDevice.prepare(resolveDocumentsPath(siteDatabasePath), resolveDocumentsPath(userFolderRelativePath("defaultlayout.json")));

    // loadDocument() returns a failure before it calls loadState(), so at this point neither a
    // layout document nor the bars exist and they are made here from the defaults. The changed
    // flag makes the destructor write a settings file even if the user changes nothing.
    if (loadFrom(settingsFile, false, false).failed())
    {
        setChangedFlag(true);
        layoutFilePath = userFolderRelativePath("defaultlayout.json");
        layoutDocument = std::make_unique<LayoutDocument>(resolveDocumentsPath(layoutFilePath));
        createMenuAndLayoutBar();
        layoutTabBar->selectLayout(layoutDocument->getDocumentTitle());
    }

    // Comes after the settings, whose segment limits it passes on, and after the views, which are
    // by then listening for its "databaseloaded" message.
    createSiteDatabase(siteDatabasePath);
    reportUnreadablePasswords();
    if (demoDevice.isActive())
    {
        processMessage(DemoDevice::serverAddRequest(demoDevice.getAddress()));
        processMessage(DemoDevice::serverUpdateRequest(demoDevice.getAddress()));
    }
    resized();

    const auto scriptPath = juce::String(userFolderName) + juce::File::getSeparatorString() + "scripts"
                            + juce::File::getSeparatorString() + "Script.c";
    // The script starts running as soon as QncRun is made, so its built-ins, its output sink and
    // the listener that reports a failure are put in place first. Otherwise an early call or an
    // early failure would go unheard.
    installScriptFunctions();
    startUpScriptNotice.script = resolveDocumentsPath(scriptPath).getFullPathName();
    scriptstatus::addListener(&startUpScriptNotice);
    scriptThread = std::make_unique<QncRun>(startUpScriptNotice.script);   // starts at once

    SapSdpObject::Config sapConfig;
    // Each character of ", " separates on its own, so "a, b" splits into "a", an empty string and
    // "b". The next line takes the empty one out.
    sapConfig.allowedSenders = juce::StringArray::fromTokens(settings.sapAllowedHosts, ", ", "");
    sapConfig.allowedSenders.removeEmptyStrings();
    // The feed looks the database up at each call instead of keeping a pointer, because
    // createSiteDatabase() can replace the object.
    multicastFeed = std::make_unique<MulticastSiteFeed>([this](const juce::Array<juce::var>& requests) {
        if (siteDatabase != nullptr)
            siteDatabase->handleRequests(requests);
    });
    sapSdp = std::make_unique<SapSdpObject>("SAPSDP", sapConfig);
    sapSdp->addListener(this);
    alarmReceiver->startReceiving();
    // Ticks every 100 ms into the router through timerCallback(), started once the site database
    // and the views are there.
    startTimer(100);

    telemetryKeyboard = std::make_unique<usbTelemKbd>();
    if (telemetryKeyboard->openDevice())
        telemetryKeyboard->startThread();
    // The keyboard object is kept as a hidden child even when no device opened; then just its
    // thread is not started.
    telemetryKeyboard->addListener(this);
    addChildComponent(telemetryKeyboard.get());
    // Sets the variable for the state at start-up; keyboardChanged() writes the same variable when
    // the keyboard reports a change.
    globalStore->setVariable("usbTelemKbdVersion", telemetryKeyboard->getProductName());

    HttpServerObject::Config serverConfig;
    serverConfig.bindAddress = settings.httpRcvAddress;
    serverConfig.peerHosts = settings.httpPeerHosts;
    serverConfig.maxSessions = settings.httpMaxSessions;
    serverConfig.maxSessionsPerPeer = settings.httpMaxSessionsPerPeer;
    serverConfig.tokenFile = controltoken::defaultFile();
    httpServer = std::make_unique<HttpServerObject>("httpRcv", settings.httpRcvPort, serverConfig);
    httpServer->addListener(this);
    httpServer->start();
    // Asked of the server after start() rather than taken from the settings, so it is the port the
    // server itself reports. The destructor sets it back to 0 before the server goes.
    network::setOwnControlPort(httpServer->getPort());
}

// Collects every stored password that has to be entered again into one notice, kept in
// passwordNotice and written to the log as a single line. It must run after createSiteDatabase():
// without a database the list of sites is empty and their passwords would go unmentioned.
void MainContentComponent::reportUnreadablePasswords()
{
    juce::StringArray lines;
    const auto& keys = getInstallationKeys();
    if (keys.problem.isNotEmpty())
        lines.add("The password key of this installation: " + keys.problem + ".");
    const auto sites = siteDatabase != nullptr ? siteDatabase->getSitesNeedingPasswords() : juce::StringArray();
    if (! sites.isEmpty())
        lines.add("The stored passwords of these sites were made with another key (the key file was lost or comes from "
                  "another installation) and must be entered again: " + sites.joinIntoString(", ") + ".");
    if (settings.unreadableAmsPassword.isNotEmpty())
        lines.add("The asset-server password must be entered again.");
    if (settings.unreadableScriptCameraPassword.isNotEmpty())
        lines.add("The password of cameras opened by scripts must be set again.");
    // Tested before the folder notice is added, so the hint about the key file appears only with a
    // key or password problem. With a folder notice alone the message is that one line.
    if (! lines.isEmpty())
        lines.add("The stored texts are kept until then: putting the installation's key file "
                  + getInstallationKeyFile().getFullPathName() + " back makes them readable again.");
    // Where the key file lives was not the user's alone: what was done about it comes first.
    if (keys.folderNotice.isNotEmpty())
        lines.insert(0, "The configuration folder: " + keys.folderNotice + ".");
    if (lines.isEmpty())
        return;
    passwordNotice = lines.joinIntoString("\n");
    logPrintf("MainContentComponent: %s", passwordNotice.replace("\n", " ").toRawUTF8());
    // Only the running console shows it; a test builds the component without an application.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Stored passwords", passwordNotice);
}

// Reports the first failure of the start-up script and no later one: text stays filled after it
// and blocks the rest. Runs not marked as start-up, and other script files, are ignored. The paths
// are compared as juce::File objects, not as plain strings.
void MainContentComponent::StartUpScriptNotice::scriptRunChanged(const ScriptRunStatus& status)
{
    if (! status.startUp || status.state != ScriptRunStatus::State::failed || text.isNotEmpty()
        || juce::File(status.script) != juce::File(script))
        return;
    text = status.describe() + "\n\nThe console runs " + status.script
           + " at every start. A Script gauge (Plugins palette) on a layout shows it; its Save & Restart button runs it again.";
    // Only the running console shows it; a test builds the component without an application.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Start-up script", text);
}

// The script's console built-ins and its output path. The built-ins run on the script thread,
// so they get their own copy of what they need from the settings.
void MainContentComponent::installScriptFunctions()
{
    ScriptSysVarEnvironment environment;
    if (settings.scriptCameraPassword)
        environment.cameraLogin.password = *settings.scriptCameraPassword;
    // Gives a script the details of a site as JSON text, or an empty string when the site has no
    // record or no database can be reached. The work is done inside use(), which
    // deleteSiteDatabase() waits for, so the database cannot go away during the copy.
    environment.databaseInfo = [](const juce::String& siteId) {
        juce::String text;
        ServicesSiteAccess::use([&](ServicesSiteAccess& access) {
            const auto details = access.getServerDetailsFull(siteId);
            auto* object = details.getDynamicObject();
            if (object == nullptr)
                return;
            // The properties go into a new object without the "user" entry and those beginning
            // with "pass", so the script gets no login and the object handed back by the access is
            // left unchanged.
            auto* copy = new juce::DynamicObject();
            for (const auto& property : object->getProperties())
            {
                const auto key = property.name.toString();
                if (key != "user" && ! key.startsWith("pass"))
                    copy->setProperty(property.name, property.value);
            }
            text = juce::JSON::toString(juce::var(copy), true);
        });
        return text;
    };
    // The handler keeps its own copy of the environment, so a script on its thread does not read
    // the settings while the message thread changes them. A camera password set later does not
    // reach this copy.
    setScriptConsoleHandler([environment](int id, ScriptBuiltinCall& call) { return handleSysVarScriptCall(id, call, environment); });
    setScriptOutputSink(&scriptOutputSink);
}

// Takes the parts down so that a user goes before what it uses: receivers before the feed and the
// database, the script before its handlers, the views before the store. Saving has to stay near
// the top, since saveState() reads the receiver, asset server, audio object, schemes and views.
MainContentComponent::~MainContentComponent()
{
    logPrintf("~MainContentComponent");
    // The same test as in the constructor: a handler that was not installed here is not cleared
    // here.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        setUnreadableFileHandler(nullptr);
    // The write that waits goes first, so that the one below is the file's last.
    keepSoon.stopTimer();
    *settingsAlive = false;
    settingsWriter = nullptr;
    // The flags turn off the overwrite question, the file chooser, the error box and the wait
    // cursor, so quitting does not stop at a dialog. A failure is written to the log by
    // saveSettingsToFile().
    if (hasChangedSinceSaved())
        saveAs(getFile(), false, false, false, false);
    deleteExtraWindows();
    deleteDualViewWindows();
    stopTimer();

    if (sapSdp != nullptr)
        sapSdp->removeListener(this);
    // Goes before multicastFeed, which its announcements are passed to.
    sapSdp = nullptr;
    multicastFeed = nullptr;
    if (alarmReceiver != nullptr)
        alarmReceiver->stopReceiving();
    alarmReceiver = nullptr;

    deleteSiteDatabase();
    theActiveAlarms = nullptr;
    activeAlarms = nullptr;
    // The script goes first, and then the listener, handler and sink that it calls while it runs.
    scriptThread = nullptr;
    scriptstatus::removeListener(&startUpScriptNotice);
    setScriptConsoleHandler(nullptr);
    setScriptOutputSink(nullptr);
    if (telemetryKeyboard != nullptr)
        removeChildComponent(telemetryKeyboard.get());
    telemetryKeyboard = nullptr;

    layoutDocument = nullptr;
    if (centreView != nullptr)
        removeActionListener(centreView.get());
    centreView = nullptr;
    mainMenu = nullptr;
    mainActions = nullptr;
    // The look-and-feel belongs to schemes, deleted next, while the bar lives on until the members
    // are destroyed. It has to let go of it here.
    if (layoutTabBar != nullptr)
        layoutTabBar->setLookAndFeel(nullptr);
    schemes = nullptr;
    audioObject = nullptr;
    if (httpServer != nullptr)
        network::setOwnControlPort(0);
    httpServer = nullptr;
    // The store is taken out of the listener list and out of both places that point to it before
    // it is deleted, so nobody can fetch a pointer to a dead store.
    if (globalStore != nullptr)
        globalStore->removeActionListener(this);
    SysVarStoreVer2::setGlobalStore(nullptr);
    scopes.setGlobalStore(nullptr);
    globalStore = nullptr;
    ControlsPanelComponent::setSchemeSource(nullptr);
    logPrintf("~MainContentComponent finished");
    // The MQTT worker, the asset-server client, the layout tab bar and the menu bar go with the members.
}

// Replaces the site database and tells the listeners about it. Two routes join it to the
// component: its own messages arrive in siteDatabaseMessage(), and what is broadcast here reaches
// it as an action listener. The broadcast comes last, when the global pointer and the access
// object already lead to the new database.
void MainContentComponent::createSiteDatabase(const juce::String& relativePath)
{
    deleteSiteDatabase();
    siteDatabase = std::make_unique<SiteDatabase>(resolveDocumentsPath(relativePath));
    theSiteDatabase = siteDatabase.get();
    siteDatabaseAccess = std::make_unique<SiteDatabaseAccess>(*siteDatabase);
    ServicesSiteAccess::setInstance(siteDatabaseAccess.get());
    SiteDatabase::setMaxReplaySegments(settings.MaxReplayMultiwaySegs);
    SiteDatabase::setMaxLiveSegmentsHi(settings.MaxLiveMultiway_hi);
    SiteDatabase::setMaxLiveSegmentsMed(settings.MaxLiveMultiway_med);
    SiteDatabase::setMaxLiveSegmentsLo(settings.MaxLiveMultiway_lo);
    SiteDatabase::setMaxLiveSegmentsVeryLo(settings.MaxLiveMultiway_lo);
    siteDatabase->addListener(this);
    addActionListener(siteDatabase.get());

    auto* m = new juce::DynamicObject();
    m->setProperty("type", "SiteDatabaseChanged");
    m->setProperty("origin", "MainContentComponent");
    m->setProperty("action", "databaseloaded");
    broadcastJson(juce::var(m));
}

// Can be called when nothing has been made yet, as createSiteDatabase() does the first time. The
// database is taken off the action listeners before it is deleted, because the broadcaster holds
// plain pointers.
void MainContentComponent::deleteSiteDatabase()
{
    // Waits for a control-server or MQTT call that is using the database.
    ServicesSiteAccess::setInstance(nullptr);
    siteDatabaseAccess = nullptr;
    if (siteDatabase != nullptr)
        removeActionListener(siteDatabase.get());
    theSiteDatabase = nullptr;
    siteDatabase = nullptr;
}

// Replaces the audio object. The old one is closed and deleted before the new one opens the
// device, so the two do not hold it together. With audio switched off no object is made, which is
// why users of audioObject test it for null.
void MainContentComponent::createAudioDevice()
{
    if (! audioEnabled)
        return;
    if (audioObject != nullptr)
        audioObject->closeDevice();
    audioObject = nullptr;
    audioObject = std::make_unique<AudioObject>();
    // Without a device the object still exists: blocks queue and the settings calls do nothing.
    audioObject->openDevice();
}

// Makes both bars anew and, through setFreestyleMode(), the centre view. layoutDocument,
// freestyleMode and the dual-view fields must be set before the call, since the view is chosen and
// filled from them. Callers select the layout's tab afterwards, when scanLayoutFiles() has filled
// the bar.
void MainContentComponent::createMenuAndLayoutBar()
{
    menuBar = std::make_unique<ConsoleMenuBar>(this);
    addAndMakeVisible(menuBar.get());
    // The width of 0 is provisional; resized() gives the bar its real bounds.
    menuBar->setSize(0, settings.menuHeight);

    layoutTabBar = std::make_unique<LayoutTabbedBar>();
    addAndMakeVisible(layoutTabBar.get());
    layoutTabBar->addListener(this);
    if (schemes != nullptr)
        layoutTabBar->setLookAndFeel(&schemes->getLookAndFeel());
    layoutTabBar->setOpaque(false);
    layoutTabBar->setSize(0, settings.layoutBarHeight);

    setFreestyleMode(false);
    layoutTabBar->scanLayoutFiles();
}

// Brings the centre view in line with freestyleMode, which the caller has set beforehand. The view
// is made anew only when its kind changes; otherwise the present one just loads its state from
// layoutDocument again. That is how a switch of layout fills the screen: the document is replaced,
// then this is called with false.
void MainContentComponent::setFreestyleMode(bool storeOldViewState)
{
    const juce::String wantedKey = freestyleMode ? "freestyle" : "mainview";
    if (centreView != nullptr)
    {
        if (mainViewKey != wantedKey)
        {
            // The freestyle view has event lists and playlists of its own: the main view's wait
            // for its return.
            if (auto* main = dynamic_cast<MainViewComponent*>(centreView.get()); main != nullptr && main->getToolsPanel() != nullptr)
                keptToolsContent = main->getToolsPanel()->workingContent();
            removeActionListener(centreView.get());
            removeChildComponent(centreView.get());
        }
        // Happens while mainViewKey still names the old view, so its state is stored under the old
        // key. The freestyleMode value stored along with it is already the new one.
        if (storeOldViewState)
            storeViewLayout();
    }
    // Remembered here because the block below makes the two keys equal, and the end of the method
    // still needs to know whether the view is new.
    const bool madeAnew = mainViewKey != wantedKey;
    if (mainViewKey != wantedKey)
    {
        centreView = nullptr;
        mainViewKey = wantedKey;
        if (freestyleMode)
            centreView = std::make_unique<ViewportComponent>(1);
        else
            centreView = std::make_unique<MainViewComponent>();
        addAndMakeVisible(centreView.get());
        centreView->setOwner(this);
        centreView->addListener(this);
        addActionListener(centreView.get());
    }
    // Comes after mainViewKey has changed, as the second window's state is looked up under that
    // key with "-dualView" added.
    setDualView();
    if (centreView != nullptr && layoutDocument != nullptr)
    {
        const auto& layout = layoutDocument->getValue();
        // The view's own key is tried first, then "topPanel" of an older layout. With neither, the
        // view keeps what it already shows.
        const auto state = layout[juce::Identifier(mainViewKey)];
        if (state.getDynamicObject() != nullptr)
            centreView->loadState(state);
        else if (layout["topPanel"].getDynamicObject() != nullptr)
        {
            logPrintf("Import old layout");
            centreView->loadState(layout["topPanel"]);
        }
    }
    // Done after loadState(), so that loading does not replace the content brought back. The
    // exchange empties the kept content, so it is handed back once. A new freestyle view leaves it
    // waiting for the main view's return.
    if (madeAnew)
        if (auto* main = dynamic_cast<MainViewComponent*>(centreView.get()); main != nullptr && main->getToolsPanel() != nullptr)
            main->getToolsPanel()->restoreWorkingContent(std::exchange(keptToolsContent, {}));
    resized();
}

// Opens or closes the second window to match dualView. A window already open stays, as
// createDesktopWindows() makes no second one, and just gets the state of the current layout.
void MainContentComponent::setDualView()
{
    if (! dualView)
    {
        deleteDualViewWindows();
        return;
    }
    createDesktopWindows(dualViewNum);
    if (layoutDocument != nullptr)
    {
        const auto state = layoutDocument->getValue()[juce::Identifier(mainViewKey + "-dualView")];
        if (auto* window = getDualViewWindow(); window != nullptr && ! state.isVoid())
            window->loadState(state);
    }
}

// Gives null when there is no second window, and also when the entry is still listed but its
// window has been destroyed.
DesktopWindow* MainContentComponent::getDualViewWindow() const
{
    return dualViewWindows.isEmpty() ? nullptr : dynamic_cast<DesktopWindow*>(dualViewWindows.getFirst().getComponent());
}

// Opens the second window, at most one at a time. An index of a connected display fills that
// display; -1 picks the one the main window is not on. Otherwise, as with index 2 on two displays,
// the window gets a title bar and is centred on the first display in its own size.
void MainContentComponent::createDesktopWindows(int displayIndex)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    const int count = displays.size();
    int chosen = 0;
    bool fill = false;
    auto* mainWindow = getTopLevelComponent();
    if (displayIndex == -1)
    {
        if (mainWindow != nullptr && mainWindow->isOnDesktop() && count >= 2)
        {
            const auto bounds = mainWindow->getScreenBounds();
            const int centre = bounds.getX() + bounds.getWidth() / 2;
            const auto first = displays.getReference(0).userArea;
            // With a first display from x = 0 and 1920 wide, a main window at x = 100 and 1200
            // wide has its centre at 700, so display 1 is chosen. A centre at 2500 chooses display
            // 0. The choice goes into dualViewNum, and from there into the layout.
            chosen = (centre > first.getX() && centre < first.getX() + first.getWidth()) ? 1 : 0;
            dualViewNum = chosen;
            fill = true;
        }
    }
    else if (juce::isPositiveAndBelow(displayIndex, count))
    {
        chosen = displayIndex;
        fill = true;
    }
    if (! dualViewWindows.isEmpty() || count == 0)
        return;

    auto* window = new DesktopWindow();
    // The window's title, on its title bar and in the desktop's window lists.
    window->setName("Dual Monitor");
    window->addToDesktop(fill ? juce::ComponentPeer::windowIsResizable
                              : juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasTitleBar);
    window->addListener(this);
    window->setOwner(this);
    addActionListener(window);
    // The list does not own the window; deleteDualViewWindows() deletes it.
    dualViewWindows.add(window);
    const auto area = fill ? displays.getReference(chosen).userArea
                           : juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::doNotResize)
                                 .appliedTo(window->getBounds(), displays.getReference(0).userArea);
    logPrintf("DesktopWindow: result %d %d %d %d", area.getX(), area.getY(), area.getWidth(), area.getHeight());
    window->setBounds(area);
    window->setAlwaysOnTop(false);
    window->setVisible(true);
}

// Opening the palette unlocks the layout for editing, and closing it locks the layout again. The
// palette belongs to this component until deleteExtraWindows() or removeExtraWindow() deletes it.
void MainContentComponent::togglePaletteWindow()
{
    if (! paletteWindows.isEmpty())
    {
        setLayoutLock(true);
        deleteExtraWindows();
        return;
    }
    auto* palette = new ToolbarContainer();
    palette->setName("Palette");
    palette->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
    palette->addListener(this);
    paletteWindows.add(palette);
    setLayoutLock(false);
    if (auto* window = getTopLevelComponent())
        palette->setBounds(juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::doNotResize)
                               .appliedTo(palette->getBounds(), window->getScreenBounds()));
    palette->setAlwaysOnTop(true);
    palette->setVisible(true);
    // The keyboard goes to the palette, so that Escape closes it.
    palette->grabKeyboardFocus();
    // Layout and settings are marked changed as soon as the palette opens, without waiting for an
    // edit.
    if (layoutDocument != nullptr)
        layoutDocument->setChangedFlag(true);
    setChangedFlag(true);
}

void MainContentComponent::deleteExtraWindows()
{
    // An entry whose window is already gone yields null, and deleting null does nothing.
    for (auto& w : paletteWindows)
        delete w.getComponent();
    paletteWindows.clear();
}

void MainContentComponent::deleteDualViewWindows()
{
    for (auto& w : dualViewWindows)
    {
        // Taken off the listeners before the delete, or the next broadcast would go to a dead
        // window.
        if (auto* listener = dynamic_cast<juce::ActionListener*>(w.getComponent()))
            removeActionListener(listener);
        delete w.getComponent();
    }
    dualViewWindows.clear();
}

void MainContentComponent::layoutTabMessage(const juce::var& message)
{
    // A layout record handed on by mistake is not a tab's request.
    if (message["LayoutFile"].isBool() && (bool) message["LayoutFile"])
        return;
    processMessage(message);
}

// Closes one palette window. The entry leaves the list before the window is deleted, and the loop
// stops there because the indices have moved. The layout is locked even when the window was not in
// the list.
void MainContentComponent::removeExtraWindow(juce::Component* window)
{
    for (int i = 0; i < paletteWindows.size(); ++i)
        if (paletteWindows.getReference(i).getComponent() == window)
        {
            paletteWindows.remove(i);
            delete window;
            break;
        }
    setLayoutLock(true);
}

// Stays void without a second window; setDualView() takes void as nothing to load.
juce::var MainContentComponent::getDualViewLayout()
{
    juce::var state;
    if (! dualViewWindows.isEmpty())
        if (auto* view = dynamic_cast<MainViewBaseComponent*>(dualViewWindows.getFirst().getComponent()))
            view->saveState(state);
    return state;
}

ScopeTileView* MainContentComponent::ScopeViewsAdapter::getCentreScopeView()
{
    centre.view = content.centreView.get();
    return centre.view != nullptr ? &centre : nullptr;
}

// The pointers lead into this adapter's own list, which is emptied at the next call, so callers
// must not keep them.
std::vector<ScopeTileView*> MainContentComponent::ScopeViewsAdapter::getDualScopeViews()
{
    duals.clear();
    if (content.dualView)
        for (auto& w : content.dualViewWindows)
            if (auto* view = dynamic_cast<MainViewBaseComponent*>(w.getComponent()))
                duals.emplace_back().view = view;
    std::vector<ScopeTileView*> views;
    // A second pass, made once duals has stopped growing, since growth could move its elements and
    // leave earlier pointers dangling.
    for (auto& d : duals)
        views.push_back(&d);
    return views;
}

// The broadcaster posts the text to its listeners, so they handle it later on the message thread
// and not inside this call.
void MainContentComponent::broadcastJson(const juce::var& message)
{
    sendActionMessage(jsonTextForListeners(message));
}

// Gathers the settings in a copy and refreshes the layout document as well. Values that a part
// owns are reset first and filled if that part exists, so a missing part leaves no outdated values
// behind.
void MainContentComponent::saveState(juce::var& state)
{
    auto s = settings;
    s.worksheet.reset();
    if (layoutDocument != nullptr)
        s.worksheet = layoutDocument->getFile().getFullPathName();

    auto* peer = getPeer();
    s.fullscreen = peer != nullptr && peer->isFullScreen();
    // The window's normal bounds are taken just while it has a peer and is not minimised. They are
    // kept in the settings member, so a save without a window still writes the last known ones.
    if (peer != nullptr && ! peer->isMinimised())
    {
        const auto b = peer->getNonFullScreenBounds();
        settings.nonFullScreenBounds = { b.getX(), b.getY(), b.getWidth(), b.getHeight() };
    }
    s.nonFullScreenBounds = settings.nonFullScreenBounds;
    if (schemes != nullptr)
        s.schemeName = schemes->getCurrentSchemeId();

    s.alarmReceiver.reset();
    if (alarmReceiver != nullptr)
        s.alarmReceiver = AlarmReceiverSettings { alarmReceiver->almPort, alarmReceiver->almEnabled, alarmReceiver->mcPort,
                                                  alarmReceiver->mcIp, alarmReceiver->mcEnabled, alarmReceiver->allowedHosts };
    s.assetServer.reset();
    if (assetServer != nullptr)
        s.assetServer = AssetServerSettings { assetServer->getAddress(), assetServer->https, assetServer->getUser(),
                                              assetServer->getPassword(), assetServer->pollServerAvailability,
                                              assetServer->pollServerIntervalSeconds, assetServer->pollGpsInfo,
                                              assetServer->pollGpsIntervalSeconds };
    const auto onScreen = isShowing() ? getScreenPosition() : juce::Point<int>();
    s.fullScreenBounds = { onScreen.x, onScreen.y, getWidth(), getHeight() };
    s.audioSettings.reset();
    if (audioObject != nullptr)
    {
        juce::var audio;
        if (audioObject->getPlayer() != nullptr)
            audioObject->saveSettings(audio);
        s.audioSettings = audio;
    }
    state = settingsToVar(s);

    storeViewLayout();
}

// Copies the views into the layout document in memory; writing the file is a separate step. Each
// kind of view has its own key, so one layout can hold a "mainview" and a "freestyle" state side
// by side, each with its "-dualView" partner.
void MainContentComponent::storeViewLayout()
{
    if (centreView == nullptr || layoutDocument == nullptr)
        return;
    juce::var state;
    centreView->saveState(state);
    layoutDocument->setLayoutProperty("freestyleMode", freestyleMode);
    layoutDocument->setLayoutProperty("dualView", dualView);
    layoutDocument->setLayoutProperty("dualViewNum", dualViewNum);
    layoutDocument->setLayoutProperty(mainViewKey, state);
    layoutDocument->setLayoutProperty(mainViewKey + "-dualView", getDualViewLayout());
}

// Applies parsed settings to the settings member and the live parts, then opens the layout and
// builds the bars and view from it.
void MainContentComponent::loadState(const juce::var& state)
{
    layoutFilePath = userFolderRelativePath("defaultlayout.json");

    // The live values are copied into the settings first, so that applySettingsVar() starts from
    // them. A value it leaves alone is then handed back unchanged further down.
    if (alarmReceiver != nullptr)
        settings.alarmReceiver = AlarmReceiverSettings { alarmReceiver->almPort, alarmReceiver->almEnabled,
                                                         alarmReceiver->mcPort, alarmReceiver->mcIp,
                                                         alarmReceiver->mcEnabled, alarmReceiver->allowedHosts };
    if (assetServer != nullptr)
        settings.assetServer = AssetServerSettings { assetServer->getAddress(), assetServer->https, assetServer->getUser(),
                                                     assetServer->getPassword(), assetServer->pollServerAvailability,
                                                     assetServer->pollServerIntervalSeconds,
                                                     assetServer->pollGpsInfo, assetServer->pollGpsIntervalSeconds };
    const auto outcome = applySettingsVar(state, settings);

    if (alarmReceiver != nullptr && settings.alarmReceiver)
    {
        const auto& a = *settings.alarmReceiver;
        alarmReceiver->almPort = a.almport;
        alarmReceiver->almEnabled = a.almenabled;
        alarmReceiver->mcPort = a.mcport;
        if (outcome.multicastGroupGiven)
            alarmReceiver->setMulticastGroup(a.mcip);
        alarmReceiver->mcEnabled = a.menabled;
        alarmReceiver->allowedHosts = a.almAllowedHosts;
    }
    if (assetServer != nullptr && settings.assetServer)
    {
        const auto& m = *settings.assetServer;
        assetServer->setAddress(m.address);
        assetServer->https = m.https;
        assetServer->setUser(m.user);
        assetServer->setPassword(m.password);
        assetServer->pollServerAvailability = m.pollServerAvailability;
        assetServer->pollServerIntervalSeconds = m.pollServerIntervalSeconds;
        assetServer->pollGpsInfo = m.pollGpsInfo;
        assetServer->pollGpsIntervalSeconds = m.pollGpsIntervalSeconds;
    }
    if (outcome.schemeName && schemes != nullptr)
    {
        schemes->selectSchemeById(*outcome.schemeName);
    }
    // layoutFilePath already holds the default layout and is replaced in the last step, so an
    // exception on the way still leaves a usable path.
    try
    {
        if (outcome.worksheet)
        {
            // Only a layout of the console's folder: the layout document is written back to it.
            juce::String reason;
            const auto name = MainActions::worksheetLayoutName(*outcome.worksheet, reason);
            if (name.isNotEmpty())
                layoutFilePath = userFolderRelativePath(name);
            else
                logPrintf("Settings: the worksheet %s is not used (%s); the layout is %s", outcome.worksheet->toRawUTF8(),
                          reason.toRawUTF8(), layoutFilePath.toRawUTF8());
        }
    }
    catch (...)
    {
        logPrintf("Import layout error");
    }

    const auto& taken = state[settings.fullscreen ? "fullScreenBounds" : "nonFullScreenBounds"];
    const auto& bounds = settings.fullscreen ? settings.fullScreenBounds : settings.nonFullScreenBounds;
    // The raw state is tested besides the settings, so that a size the file does not give as whole
    // numbers changes nothing. Just the size is used here; the position stays 0, 0.
    if (taken["width"].isInt() && taken["height"].isInt() && bounds.width > 0 && bounds.height > 0)
        setBounds(0, 0, bounds.width, bounds.height);

    if (outcome.audioSettings && audioObject != nullptr && audioObject->getPlayer() != nullptr)
        audioObject->applySettings(*outcome.audioSettings);

    layoutDocument = std::make_unique<LayoutDocument>(resolveDocumentsPath(layoutFilePath));
    const auto& layout = layoutDocument->getValue();
    // Read before the bars and view are made, which depend on these fields. A layout without them
    // leaves the present values in place.
    if (layout.hasProperty("freestyleMode"))
        freestyleMode = layout["freestyleMode"];
    if (layout.hasProperty("dualView"))
    {
        dualView = layout["dualView"];
        dualViewNum = layout["dualViewNum"];
    }
    createMenuAndLayoutBar();
    layoutTabBar->selectLayout(layoutDocument->getDocumentTitle());

    if (globalStore != nullptr)
    {
        auto* m = new juce::DynamicObject();
        m->setProperty("type", "ScriptChange");
        m->setProperty("origin", "MainContentComponent");
        m->setProperty("action", "setValue");
        m->setProperty("name", "selected_tab_layout");
        m->setProperty("value", layoutDocument->getDocumentTitle());
        // Goes out through the store's own broadcaster rather than broadcastJson(), which does not
        // reach the store's listeners. It makes the layout's title the value of
        // "selected_tab_layout".
        globalStore->sendActionMessage(juce::JSON::toString(juce::var(m), false));
    }
}

// Called by loadFrom(). An unreadable file is copied aside and reported to the user, while a
// missing one just fails. In both cases the constructor then builds the default layout.
juce::Result MainContentComponent::loadDocument(const juce::File& file)
{
    juce::var parsed;
    const auto result = readSettingsFile(file, parsed);
    if (result.failed())
    {
        // The file is overwritten at shutdown; keep what the user had.
        if (file.existsAsFile())
        {
            const auto backup = copyAsideAsBackup(file);
            logPrintf("Settings file %s is not JSON; copied to %s", file.getFullPathName().toRawUTF8(),
                      backup.getFullPathName().toRawUTF8());
            reportUnreadableFile("The settings file " + file.getFullPathName() + " could not be read; the console starts with "
                                 "its default settings. "
                                 + (backup != juce::File() ? "The file is kept as " + backup.getFullPathName() + "."
                                                           : juce::String("No copy of it could be made.")));
        }
        return result;
    }
    loadState(parsed);
    return juce::Result::ok();
}

juce::Result MainContentComponent::saveDocument(const juce::File& file)
{
    return saveSettingsToFile(file);
}

// Writes at once on the calling thread, unlike keepSettings(). The result goes back to saveAs(),
// which clears the changed flag only on success.
juce::Result MainContentComponent::saveSettingsToFile(const juce::File& file)
{
    juce::var state;
    saveState(state);
    const auto result = writeSettingsFile(file, state);
    if (result.failed())
        logPrintf("saveSettingsToFile failed: %s", result.getErrorMessage().toRawUTF8());
    return result;
}

namespace
{
MainContentComponent::ProblemReport& settingsProblemReport()
{
    // Made at the first call, so it is ready however early the report is set.
    static MainContentComponent::ProblemReport report;
    return report;
}
constexpr int keepSoonDelayMs = 500;
} // namespace

void MainContentComponent::setSettingsProblemReport(ProblemReport report)
{
    settingsProblemReport() = std::move(report);
}

// The state is gathered here on the message thread, and the writer gets finished text that no
// longer depends on the component. The changed flag is not cleared when the writer succeeds, so
// the destructor saves once more. Before the writer exists, only the flag is set.
void MainContentComponent::keepSettings()
{
    setChangedFlag(true);
    if (settingsWriter == nullptr)
        return;
    juce::var state;
    saveState(state);
    settingsWriter->write(settingsText(state));
}

void MainContentComponent::keepSettingsSoon()
{
    setChangedFlag(true);
    // A running timer is not started again, so a stream of changes cannot put the write off.
    // Changes at 0, 200 and 400 ms share the write due at about 500 ms.
    if (! keepSoon.isTimerRunning())
        keepSoon.startTimer(keepSoonDelayMs);
}

void MainContentComponent::settingsWritten(const juce::Result& result)
{
    if (result.wasOk())
    {
        settingsWriteFailed = false;
        return;
    }
    // Logged before the test below, so each failed write is in the log although the user is told
    // once. Two failures, a success and another failure give three log lines and two messages.
    logPrintf("Settings: %s could not be written: %s", getFile().getFullPathName().toRawUTF8(), result.getErrorMessage().toRawUTF8());
    // Told once until a write succeeds again: a window dragged on a full disc is one fault.
    if (settingsWriteFailed)
        return;
    settingsWriteFailed = true;
    const auto text = "The settings could not be saved to " + getFile().getFullPathName() + " (" + result.getErrorMessage()
                      + "). The console keeps them and saves them again at the next change and when it quits.";
    if (settingsProblemReport())
        settingsProblemReport()("Settings", text);
    else
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Settings", text);
}

void MainContentComponent::keepViewLayout(bool storeViews)
{
    if (storeViews)
        storeViewLayout();
    if (layoutDocument != nullptr)
        layoutDocument->saveNow();
}

void MainContentComponent::siteDatabaseMessage(const juce::var& message)
{
    processMessage(message);
    // The demo layout's tile asked for the device's cameras before the device had answered
    // the site database's first query: it asks again once the cameras are known.
    if (message["type"].toString() == "SiteDatabaseChanged" && demoDevice.isWaiting())
    {
        juce::Component::SafePointer<MainContentComponent> self(this);
        // Asked in a later turn of the message loop, when the database's own call has returned. By
        // then the component or database may be gone, or the requests repeated already, so all
        // three are tested again.
        juce::MessageManager::callAsync([self] {
            if (self == nullptr || self->siteDatabase == nullptr || ! self->demoDevice.isWaiting())
                return;
            const auto cameras = self->siteDatabase->getSiteCameraList(DemoDevice::siteIdFor(self->demoDevice.getAddress()));
            // With no cameras yet the requests stay with demoDevice, and the next change of the
            // database tries again.
            if (cameras.size() == 0)
                return;
            for (const auto& request : self->demoDevice.takeRequestsToRepeat())
                self->processMessage(request);
        });
    }
}

// The common way in for requests of the window's own parts. The demo device notes a message before
// it is routed, so that it can repeat the request later. The router is made only when
// BT_HAVE_MESSAGE_ROUTING is set; without it, this and the forwarding callbacks below do nothing
// more.
void MainContentComponent::processMessage(const juce::var& message)
{
    demoDevice.noteMessage(message);
    if (router != nullptr)
        router->processMessage(message);
}

void MainContentComponent::onAudioStreamUnpack(const void* blockHeader, const void* data, int length, int selectedChannel)
{
    if (router != nullptr)
        router->onAudioStreamUnpack(blockHeader, data, length, selectedChannel);
}

void MainContentComponent::actionListenerCallback(const juce::String& message)
{
    if (router != nullptr)
        router->actionListenerCallback(message);
}

void MainContentComponent::handleWindowAction(juce::Component* sender, const juce::var& message)
{
    if (router != nullptr)
        router->handleWindowAction(sender, message);
}

void MainContentComponent::onHttpCommand(const juce::var& command, int reserved)
{
    if (router != nullptr)
        router->onHttpCommand(command, reserved);
}

void MainContentComponent::onTelemetryKey(int keyCode)
{
    if (router != nullptr)
        router->onTelemetryKey(keyCode);
}

void MainContentComponent::keyboardChanged(const juce::String& productName)
{
    // The store has its own lock; the keyboard goes before the store does.
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        store->setVariable("usbTelemKbdVersion", productName);
}

void MainContentComponent::onMqttMessage(const juce::var& message)
{
    if (router != nullptr)
        router->onMqttMessage(message);
}

void MainContentComponent::onAlarmMessage(const juce::var& message)
{
    if (router != nullptr)
        router->onAlarmMessage(message);
}

void MainContentComponent::timerCallback()
{
    if (router != nullptr)
        router->timerCallback();
}

void MainContentComponent::setLayoutLock(bool locked)
{
    if (router != nullptr)
        router->setLayoutLock(locked);
}

void MainContentComponent::sessionAnnounced(SapAnnouncement* announcement)
{
    // The feed exists for only part of the component's life, being made after the site database
    // and deleted before it, so it is tested besides the announcement.
    if (announcement != nullptr && announcement->session != nullptr && multicastFeed != nullptr)
        multicastFeed->sessionAnnounced(*announcement);
}

void MainContentComponent::sessionExpired(SapAnnouncement* announcement)
{
    if (announcement != nullptr && announcement->session != nullptr && multicastFeed != nullptr)
        multicastFeed->sessionExpired(*announcement);
}

void MainContentComponent::resized()
{
    // The bars' heights are the settings', not what the bars were given last: a window made anew
    // is laid out at 1 by 1 pixel for a moment under a window manager, and bars sized by
    // themselves stayed squeezed to nothing.
    int y = 0;
    const int width = getWidth();
    if (menuBar != nullptr)
    {
        // Each bar is limited to the height still left. With 720 pixels and bars of 24, the view
        // starts at 48 and gets 672; with a height of 1, the menu bar takes the 1 and the rest
        // gets 0.
        const int h = juce::jlimit(0, getHeight(), settings.menuHeight);
        menuBar->setBounds(0, y, width, h);
        y += h;
    }
    if (layoutTabBar != nullptr)
    {
        const int h = juce::jlimit(0, getHeight() - y, settings.layoutBarHeight);
        layoutTabBar->setBounds(0, y, width, h);
        y += h;
    }
    if (centreView != nullptr)
        centreView->setBounds(0, y, width, getHeight() - y);
}

juce::StringArray MainContentComponent::getMenuBarNames()
{
    // The destructor deletes mainMenu while the menu bar still exists with this component as its
    // model, so the menu calls must also work without it.
    return mainMenu != nullptr ? mainMenu->getMenuBarNames() : juce::StringArray();
}

juce::PopupMenu MainContentComponent::getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName)
{
    return mainMenu != nullptr ? mainMenu->getMenuForIndex(topLevelMenuIndex, menuName) : juce::PopupMenu();
}

void MainContentComponent::menuItemSelected(int menuItemID, int topLevelMenuIndex)
{
    if (mainMenu != nullptr)
        mainMenu->menuItemSelected(menuItemID, topLevelMenuIndex);
}
