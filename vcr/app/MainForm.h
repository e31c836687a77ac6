#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "BaseDisplay.h"
#include "VcrMenus.h"
#include <functional>
#include <memory>

class TDecode;
class TReplay;
class TVcrControl;

// The replay tool's main window content: the video panel the display draws on, the menu,
// the video panel's pop-up menu and the dock area at the bottom into which the transport
// form docks. It owns the display, the decode thread and the replay thread; the forms reach
// them only through the facade operations below.
class TDisp : public juce::Component, private juce::Timer
{
public:
    // Makes the display for the video panel; the default keeps the model and paints its
    // pictures into the panel.
    using DisplayFactory = std::function<std::unique_ptr<TBaseDisplay>(juce::Component& videoPanel)>;

    static constexpr int initialWidth = 447, initialHeight = 347;
    static constexpr int dockPanelHeight = 185;

    explicit TDisp(DisplayFactory factory = {});
    ~TDisp() override;

    void setControlForm(TVcrControl* form) { control = form; }
    VcrMenuState& menuState() { return menus; }

    // ---- facade ---------------------------------------------------------------------
    void SetLayout(int level);
    uint32_t CameraMaskOfSegments(int count) const;
    int SelectCamera(int camera);
    void ResetSegments(int select);
    void SetMaxSeg(int fromCurrent);
    uint32_t DisplayedCameraMask() const;
    int SegmentCamera(int segment) const;
    int SelectedSegment() const { return selectedSegment; }
    int LayoutLevel() const;
    int LoadParFiles(const juce::StringArray& paths);
    int LoadParFile(const juce::String& path);
    int OpenParFiles(const juce::File& folder, bool recursive);
    int AppendMasterIndex(const juce::String& path);
    int ImportMasterIndex(const juce::String& path);
    void Goto(int shownTime);
    int GotoFile(int shownTime);
    int StartTime() const;
    int EndTime() const;
    int CurrentTime() const;
    int TimeOffset() const;
    uint32_t ActiveCameraMask() const;
    int ReplayMode() const;
    juce::String ReplayFileName() const;
    uint32_t CameraMaskOfFile() const;
    void GetGraph(uint8_t* buffer, int width, int mode, int centre);
    int ZoomStart() const;
    int ZoomEnd() const;
    int ZoomHalfSpan() const;
    int FilesInRange(int start, int end, juce::StringArray& list) const;
    void SetAudioChannel(int choice);
    void SetAspect(int on);
    void SetSpeedUnits(int units);
    void SetDateFormat(const char* pattern);
    void SetEmbedded(int on);
    void SetAnalytics(int on);
    void SetEmbeddedItem(int item, int on);
    void SetStatusText(const juce::String& text);
    juce::String SiteId() const;
    // Saves the shown picture as a JPEG file: 0 saved; otherwise the user is told it was not.
    int SaveSnapshot(const juce::String& path);
    void SetCaptureType(int kind);
    int StartCaptureToFile(const juce::String& path, int start, bool fullRate, int length);
    void StopCaptureToFile();
    bool CaptureActive() const;
    // Why the last recording or capture that ended could not be written whole, once; empty when it was.
    juce::String TakeCaptureFailure();
    // The recordings the engine found it cannot read since the last call, each "path: why".
    juce::StringArray TakeUnreadableFiles();
    void OnChangeCameraEvent(int camera, int time);

    // The engine for the transport commands the forms give it directly; null without one.
    TReplay* replay() const { return engine.get(); }
    TBaseDisplay& display() const { return *screen; }
    TDecode* decoder() const { return decode.get(); }

    // Forgets where a double click would return to (Full and Multi do this).
    void clearDoubleClickReturn() { savedLayout = 0; }
    void toggleDiagnostics() { diagnostics = ! diagnostics; }
    bool diagnosticsOn() const { return diagnostics; }

    // Video panel mouse, in panel coordinates.
    void videoMouseDown(int x, int y);
    void videoDoubleClick();

    // The dock area takes the transport form (null to empty it).
    void setDockedForm(juce::Component* form);
    juce::Component* dockedForm() const { return docked; }
    juce::Component& videoPanel();
    int videoPanelHeightAdjust = 0;   // the taller or shorter video panel of docking

    // Whether the main window may take a new size (FormCanResize).
    bool canResizeTo(int newWidth, int newHeight, bool recording) const;

    void resized() override;
    void paint(juce::Graphics&) override;

private:
    class VideoPanel;
    void timerCallback() override;
    void popupMenu();

    DisplayFactory factory;
    std::unique_ptr<TBaseDisplay> screen;
    std::unique_ptr<TDecode> decode;
    int selectedSegment = 0;
    int lastClickX = 0, lastClickY = 0;
    int savedCamera = 1;
    int savedLayout = 0;
    bool skipNextClick = false;
    bool diagnostics = false;
    std::unique_ptr<TReplay> engine;
    bool fullRateCapture = false;
    int segmentCameras[vcrSegmentCount] = {};

    TVcrControl* control = nullptr;
    VcrMenuState menus;
    std::unique_ptr<VcrMenuModel> menuModel;
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    std::unique_ptr<VideoPanel> panel;
    juce::Component* docked = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDisp)
};

// The idle picture: 633 x 424, three bytes a pixel, blue first, rows top to bottom.
std::vector<uint8_t> makeIdlePicture(int& width, int& height);
