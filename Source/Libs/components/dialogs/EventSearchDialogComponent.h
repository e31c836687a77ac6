#pragma once
// The "Event Search" dialog of one video source or hardware decoder view: a search of the
// device's recorded events in a time window (kind, cameras, text in the picture header), paged
// 30 at a time, or an activity search over the areas the operator paints on a still picture of
// the camera. The dialog builds the requests and hands them to its owner; the results reach the
// event list through the owner, and the dialog counts them in its status line.
#include "DialogKeys.h"
#include "DecoderViewBase.h"
#include "EventFormat.h"
#include "StatusBarComponent.h"
#include "VideoObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class EventSearchDialogComponent;
class HttpRequestObject;

// The still picture of the activity search, fetched on the thread "loadactcam".
class LoadImgObject : public juce::Thread
{
public:
    LoadImgObject (EventSearchDialogComponent& owner, const juce::String& host, const juce::String& user, const juce::String& password,
                   const juce::String& path, bool https);
    // Ends the request and waits for the thread.
    ~LoadImgObject() override;

    void run() override;

    // A still picture is small; a reply beyond this is no picture.
    static constexpr int64_t maximumPictureBytes = 8 * 1024 * 1024;

private:
    void fetchPicture();

    EventSearchDialogComponent& owner;
    const juce::String host, user, password, path;
    const bool https;
    std::mutex requestLock;
    HttpRequestObject* request = nullptr;
};

class EventSearchDialogComponent : public juce::Component,
                                   public juce::Button::Listener,
                                   public VideoObject::Listener,
                                   public DecoderViewBase::Listener,
                                   private juce::AsyncUpdater
{
public:
    EventSearchDialogComponent (DecoderViewBase* owner, const juce::var& reply);
    EventSearchDialogComponent (VideoObject* owner, const juce::var& reply);
    ~EventSearchDialogComponent() override;

    // The source goes away: every open dialog of it lets go of it first. The tile that owns
    // the source calls this before it deletes it (message thread).
    static void videoSourceGoing (VideoObject* source);
    // The dialog in a modal window as the openers show it ("Event Search", Escape closes it,
    // the opener's dialog colour, not resizable); the window owns the dialog.
    static juce::DialogWindow* launch (std::unique_ptr<EventSearchDialogComponent> dialog, juce::Component& opener);

    // VideoObject::Listener: the list worker's messages arrive on its thread.
    void audioDataReceived (const juce::String&, const AudioBlockHeader*, const juce::uint8*, int, int) override {}
    void packetReceived (StreamPacket*) override {}
    void videoObjectMessage (const juce::String& identifier, const juce::var& message) override;
    // DecoderViewBase::Listener: a decoder view keeps its results to itself.
    void decoderViewMessage (const juce::var&) override {}

    // Any thread; the status line changes on the message thread.
    void eventsCallback (const juce::var& message);
    // The loader's thread: the bytes of the preview picture, or null and 0.
    void imageLoaded (const void* data, int size);

    void buttonClicked (juce::Button* button) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the operator set, as the requests read it.
    events::SearchWindow getWindow() const;
    events::SearchFields getFields() const;
    const events::ActivityGrid& getGrid() const noexcept { return activityRows; }
    bool isActivityMode() const noexcept { return activityMode; }
    juce::String getStatusText() const { return statusLine.getStatusText(); }
    juce::Image getPreviewImage();
    // Where the still picture and the grid are drawn (empty without a picture).
    juce::Rectangle<int> pictureArea();
    int getPreviewLoads() const noexcept { return previewLoads.load(); }
    bool hasOwner() const noexcept { return ownerSource != nullptr || ownerDecoder != nullptr; }
    // Sets a time label (seconds of device time), as the calendar does.
    void setWindowTime (bool from, int64_t seconds);
    // Opens the calendar of a time label.
    void editTime (juce::Label& label);

    juce::GroupComponent searchGroup { {}, "Search Information" }, filterGroup { {}, "Filter Information" };
    juce::ToggleButton filteredToggle { "Filtered" }, activityToggle { "Activity" };
    juce::Label fromCaption { "from", "From:" }, fromTime { "from" }, toCaption { "to", "To:" }, toTime { "to" };
    juce::Label camerasCaption { "cameras", "Cameras:" }, textCaption { "textinimage", "Text In Image Header Search:" };
    juce::TextEditor camerasField { "cameras" }, textField { "new text editor" };
    juce::TableHeaderComponent filterCaption;
    juce::ToggleButton allKind { "All" }, gpsKind { "GPS" }, systemKind { "System" }, vmdKind { "VMD" }, zoneKind { "Zone" }, generalKind { "General" };
    juce::TextButton searchButton { "Search" }, nextButton { "Next" }, prevButton { "Prev" };
    StatusBarComponent statusLine;

    static constexpr int modeRadioGroup = 8765;
    static constexpr int kindRadioGroup = 57543;

private:
    void buildContent (const juce::var& reply);
    void setActivityMode (bool on);
    void showActivityPreview();
    void sendRequest (const juce::var& request);
    void handleAsyncUpdate() override;
    void applyPointer (bool press);
    std::vector<juce::Component*> filterControls();

    VideoObject* ownerSource = nullptr;
    juce::Component::SafePointer<DecoderViewBase> ownerDecoder;
    juce::var siteDetails;
    int timeOffset = 0;
    juce::String cameraAlias;
    bool activityMode = false;
    events::ActivityGrid activityRows {};
    bool dragging = false, dragSets = false;
    juce::Point<int> pointer;
    events::EventKinds kinds;
    events::SearchProgress progress;

    std::mutex pendingLock;
    std::vector<juce::var> pending;

    juce::CriticalSection imageLock;
    juce::Image previewImage;
    std::atomic<int> previewLoads { 0 };
    std::unique_ptr<LoadImgObject> previewLoader;

    DialogKeys keys { *this, [this] { searchButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventSearchDialogComponent)
};
