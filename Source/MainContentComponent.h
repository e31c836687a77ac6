#pragma once
#include "JuceIncludes.h"
#include "MainContentRouter.h"
#include "SettingsFile.h"
#include "SchemesComponent.h"
#include "AlarmReceiver.h"
#include "AudioObject.h"
#include "usbTelemKbd.h"
#include "HttpServerObject.h"
#include "LayoutDocument.h"
#include "DesktopWindow.h"
#include "PointerTooltipWindow.h"
#include "LayoutTabbedBar.h"
#include "ToolbarContainer.h"
#include "MainViewBaseComponent.h"
#include "MainViewComponent.h"
#include "ViewportComponent.h"
#include "MQTTThreadObject.h"
#include "AmsComponent.h"
#include "AmsSiteDatabaseTarget.h"
#include "MainActions.h"
#include "MainMenu.h"
#include "QncRun.h"
#include "ScriptRunStatus.h"
#include "MulticastSites.h"
#include "SapSdpObject.h"
#include "ScriptSysVarFunctions.h"
#include "SiteDatabaseAccess.h"
#include "ConsoleSiteDatabase.h"
#include "DemoDevice.h"
#include "SysVarStoreVer2.h"
#include "VariableScopes.h"
#include <atomic>
#include <functional>
#include <memory>

class StoreUser;

// The title of the box that names the user's files that could not be read.
inline constexpr const char* unreadableFilesTitle = "Files not read";

// Fills the main window. Its constructor brings the console up in a fixed order, it owns
// the long-lived objects for the life of the program and its destructor takes them down in
// a fixed order. It is also the document over "settings.json" and the menu-bar model.

class MainContentComponent : public MainViewBaseComponent,
                             public juce::FileBasedDocument,
                             public juce::MenuBarModel,
                             public LayoutTabbedBar::Listener,
                             public MainViewBaseComponent::Listener,
                             public AlmRcvObject::Listener,
                             public ActiveAlarms::Listener,
                             public SiteDatabase::Listener,
                             public SapSdpObject::Listener,
                             public ToolbarContainer::Listener,
                             public juce::Timer,
                             public HttpServerObject::Listener,
                             public MQTTThreadObject::Listener,
                             public usbTelemKbd::Listener
{
public:
    explicit MainContentComponent(const juce::File& settingsFile);
    ~MainContentComponent() override;

    void createSiteDatabase(const juce::String& relativePath);
    void createAudioDevice();
    void createMenuAndLayoutBar();
    void setFreestyleMode(bool storeOldViewState);
    // Opens or closes the dual view to match the dual-view switch.
    void setDualView();
    // Opens a palette window, or closes all of them and locks the layout.
    void togglePaletteWindow();

    // Writes the modes and the current views' layouts into the layout document (nothing without
    // a centre view or a document); the caller saves the document.
    void storeViewLayout();

    // Settings (the document's content).
    void saveState(juce::var& state) override;
    void loadState(const juce::var& state) override;
    juce::Result saveSettingsToFile(const juce::File& file);
    // A kept setting changed (a menu entry, a dialog's Save or close, a layout opened): the
    // settings file is written now, on the settings writer's thread, and again at the end. A
    // write that fails is told to the user and the log; the next change or the end tries again.
    void keepSettings();
    // The same for changes that come in bursts (the window dragged to a new place): one write
    // a moment after the first of them.
    void keepSettingsSoon();
    // The view modes (dual view, freestyle) are kept in the layout: it is written now, as on any
    // other change of the layout, with the views stored first unless a switch of the centre
    // view has just stored the one it left.
    void keepViewLayout(bool storeViews);
    // Returns once the settings writer has written what it was given.
    void waitForSettingsWrites()
    {
        if (settingsWriter != nullptr)
            settingsWriter->waitUntilWritten();
    }
    // Where a failed settings write is told; a message box unless a test takes it.
    using ProblemReport = std::function<void(const juce::String& title, const juce::String& text)>;
    static void setSettingsProblemReport(ProblemReport report);

    // Routing entry points; each hands over to the router.
    void processMessage(const juce::var& message) override;
    void onAudioStreamUnpack(const void* blockHeader, const void* data, int length, int selectedChannel) override;
    void actionListenerCallback(const juce::String& message) override;
    void handleWindowAction(juce::Component* sender, const juce::var& message);
    // The palette's close button.
    void toolbarMessage(ToolbarContainer* palette, const juce::var& message) override { handleWindowAction(palette, message); }
    void onHttpCommand(const juce::var& command, int reserved) override;
    void onTelemetryKey(int keyCode) override;
    // The keyboard's thread: lost or back again.
    void keyboardChanged(const juce::String& productName) override;
    void onMqttMessage(const juce::var& message) override;
    void onAlarmMessage(const juce::var& message) override;
    void timerCallback() override;
    void setLayoutLock(bool locked);
    // SAP/SDP listener thread: the record is read before returning and the site database is
    // told through the broadcast.
    void sessionAnnounced(SapAnnouncement* announcement) override;
    void sessionExpired(SapAnnouncement* announcement) override;

    void resized() override;
    void paint(juce::Graphics&) override {}

    // Variable scopes: "Global" is the global store, any other scope a tile on screen.
    juce::StringArray getScopeVariableList() override { return scopes.getScopeVariableList(); }
    juce::StringPairArray getScopeNames() override { return scopes.getScopeNames(); }
    juce::StringArray getScopeVariableNames(const juce::String& scope) override
    {
        return scopes.getScopeVariableNames(scope);
    }
    juce::Value& getScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name) override
    {
        return scopes.getScopeVariable(scope, group, name);
    }
    juce::Value& getQualifiedVariable(const juce::String& qualifiedName) override
    {
        return scopes.getQualifiedVariable(qualifiedName);
    }
    ScopeTile* findScope(const juce::String& scopeName) override { return scopes.findScope(scopeName); }

    // Dual view and palette windows.
    bool isDualView() const { return dualView; }
    int getDualViewNum() const { return dualViewNum; }
    // The first dual-view window's state, or void while there is none.
    juce::var getDualViewLayout();
    // Removes the window from the palette list and deletes it (only when it is listed), then
    // locks the layout.
    void removeExtraWindow(juce::Component* window);
    // Opens the dual-view window on a display (-1: the one the main window is not on) unless
    // one is open; -1 stores the display chosen in dualViewNum.
    void createDesktopWindows(int displayIndex);
    DesktopWindow* getDualViewWindow() const;
    // Unregisters and deletes the dual-view windows.
    void deleteDualViewWindows();
    LayoutTabbedBar* getLayoutTabBar() const { return layoutTabBar.get(); }

    // Menu-bar model.
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    // Window state the main window restores.
    const ApplicationSettings& getSettings() const { return settings; }
    // What the console told the user at start about passwords that must be entered again
    // (stored with another installation's key, or a key file that cannot be used); empty when
    // all is well.
    const juce::String& getPasswordNotice() const { return passwordNotice; }
    // What the console told the user when the start-up script stopped at an error in the run
    // that began with the console; empty while it did not.
    const juce::String& getStartUpScriptNotice() const { return startUpScriptNotice.text; }
    bool isKioskMode() const { return settings.kioskMode; }
    bool isFullscreen() const { return settings.fullscreen; }

    // What the router reaches.
    SysVarStoreVer2* getGlobalStore() const { return globalStore.get(); }
    AlmRcvObject* getAlarmReceiver() const { return alarmReceiver.get(); }
    MainActions* getMainActions() const { return mainActions.get(); }
    MQTTThreadObject* getMqttWorker() const { return mqttWorker.get(); }
    AudioObject* getAudioObject() const { return audioObject.get(); }
    ActiveAlarms* getActiveAlarms() const { return activeAlarms.get(); }
    LayoutDocument* getLayoutDocument() const { return layoutDocument.get(); }
    MainViewBaseComponent* getCentreView() const { return centreView.get(); }
    HttpServerObject* getHttpServer() const { return httpServer.get(); }
    usbTelemKbd* getTelemetryKeyboard() const { return telemetryKeyboard.get(); }
    const juce::String& getMainViewKey() const { return mainViewKey; }
    bool isFreestyleMode() const { return freestyleMode; }

private:
    // FileBasedDocument
    juce::String getDocumentTitle() override { return "Empty"; }
    juce::Result loadDocument(const juce::File& file) override;
    juce::Result saveDocument(const juce::File& file) override;
    juce::File getLastDocumentOpened() override { return lastSettingsFile; }
    void setLastDocumentOpened(const juce::File& file) override { lastSettingsFile = file; }

    // Listener callbacks that hand their message to processMessage.
    void layoutTabMessage(const juce::var& message) override;
    void activeAlarmsMessage(const juce::var& message) override { processMessage(message); }
    void siteDatabaseMessage(const juce::var& message) override;

    void deleteExtraWindows();
    void broadcastJson(const juce::var& message);
    // Forgets the site database: the network services stop reaching it first.
    void deleteSiteDatabase();

    // The centre view and the dual-view windows as the variable scopes see them. Pointers it
    // hands out hold until its next call (message thread only, like the views).
    class ScopeViewsAdapter : public ScopeViews
    {
    public:
        explicit ScopeViewsAdapter(MainContentComponent& o) : content(o) {}
        ScopeTileView* getCentreScopeView() override;
        std::vector<ScopeTileView*> getDualScopeViews() override;

    private:
        struct ViewTiles : ScopeTileView
        {
            MainViewBaseComponent* view = nullptr;
            juce::StringArray getTileList() override { return view->getTileList(); }
            juce::StringPairArray collectTileInfo() override { return view->getTileNames(); }
            ScopeTile* findScope(const juce::String& windowName) override { return view->findScope(windowName); }
        };
        MainContentComponent& content;
        ViewTiles centre;
        std::vector<ViewTiles> duals;
    };

    // Declared first so it goes last: workers that die with the members may still call it.
    std::unique_ptr<MainContentRouter> router;

    juce::Array<juce::Component::SafePointer<juce::Component>> paletteWindows;
    juce::Array<juce::Component::SafePointer<juce::Component>> dualViewWindows;
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    std::unique_ptr<LayoutTabbedBar> layoutTabBar;
    std::unique_ptr<StoreUser> nonVolatileDocument;
    std::unique_ptr<SchemesComponent> schemes;
    std::unique_ptr<MainMenu> mainMenu;
    std::unique_ptr<MainViewBaseComponent> centreView;
    // The main view's event list and playlist while the freestyle view is shown.
    juce::var keptToolsContent;
    std::unique_ptr<MainActions> mainActions;
    // Tells the user, in a message box, that the start-up script stopped at an error when the
    // console started: without a script gauge on the layout nothing else on the screen says so.
    struct StartUpScriptNotice : scriptstatus::Listener
    {
        void scriptRunChanged(const ScriptRunStatus& status) override;
        juce::String script;   // the start-up script's path
        juce::String text;
    } startUpScriptNotice;
    std::unique_ptr<QncRun> scriptThread;
    GlobalScriptOutputSink scriptOutputSink;
    void installScriptFunctions();
    std::unique_ptr<usbTelemKbd> telemetryKeyboard;
    std::unique_ptr<AlmRcvObject> alarmReceiver;
    std::unique_ptr<AudioObject> audioObject;
    std::unique_ptr<LayoutDocument> layoutDocument;
    // Goes before the feed it hands the sessions to.
    std::unique_ptr<SapSdpObject> sapSdp;
    std::unique_ptr<MulticastSiteFeed> multicastFeed;
    // Declared before the client, so it outlives the client's worker.
    AmsSiteDatabaseTarget amsSiteTarget;
    std::unique_ptr<AmsComponent> assetServer;
    std::unique_ptr<HttpServerObject> httpServer;
    std::unique_ptr<MQTTThreadObject> mqttWorker;

    // The global store's owner: it resolves the store's qualified names. Outlives the store.
    ScopeViewsAdapter scopeViews { *this };
    VariableScopes scopes { scopeViews };

    // The process-wide objects (also reachable through their global pointers); the
    // destructor resets them in their fixed order.
    std::unique_ptr<SysVarStoreVer2> globalStore;
    std::unique_ptr<ActiveAlarms> activeAlarms;
    std::unique_ptr<SiteDatabase> siteDatabase;
    // Registered with the network services while the site database exists.
    std::unique_ptr<SiteDatabaseAccess> siteDatabaseAccess;

    // The demo device of scripts/run.sh, where the environment names one.
    DemoDevice demoDevice { DemoDevice::addressFromEnvironment() };

    ApplicationSettings settings;
    bool dualView = false;
    int dualViewNum = -1;
    bool freestyleMode = false;
    juce::String layoutFilePath;
    juce::String mainViewKey;
    juce::File lastSettingsFile;
    bool audioEnabled = true;
    PointerTooltipWindow tooltipWindow;

    // The menu and the menu actions read and change the window and layout state.
    friend class MainMenu;
    friend class MainActions;

    void reportUnreadablePasswords();
    juce::String passwordNotice;

    // Message thread: what the settings writer reported.
    void settingsWritten(const juce::Result& result);
    // Goes before the component does; what the writer reports after that is dropped.
    std::shared_ptr<std::atomic<bool>> settingsAlive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<SettingsFileWriter> settingsWriter;
    bool settingsWriteFailed = false;
    // keepSettingsSoon's moment.
    struct KeepSoon : juce::Timer
    {
        std::function<void()> fire;
        void timerCallback() override
        {
            stopTimer();
            fire();
        }
    } keepSoon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainContentComponent)
};
