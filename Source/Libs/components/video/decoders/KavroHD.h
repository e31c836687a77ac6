#pragma once
// The view of an HD hardware decoder. The decoder answers the same control routes as the
// console's own control server: a UI message posted to "/console_control.cgi" is carried out
// there, and "/console_layout.cgi" gives its window layout. The view forwards UI messages to it
// and keeps a mirror of its windows, display mode, display options and playback state, read back
// 500 ms after a camera selection or a disconnect and whenever the tile asks for the decoder.
#include "ActionForwarderObject.h"
#include "DecoderViewBase.h"
#include "DecoderViewEdit.h"

class KavroHD : public juce::Timer,
                public DecoderViewBase,
                public ActionForwarderObject::Listener,
                public AsyncCgiCommand::Listener
{
public:
    explicit KavroHD(const juce::String& tileId);
    ~KavroHD() override;

    void actionListenerCallback(const juce::String& message) override;

    void mouseDown(const juce::MouseEvent& e, bool tileSelected) override;
    void setSettings(const juce::var& settings) override;
    void addDisplayMenuItems(juce::PopupMenu& menu) override;
    void handleDisplayMenuResult(int itemId) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details) override;
    void setDisplayMode(int mode, bool pap) override;
    void processSelection(bool tileSelected) override;
    DecoderViewEditBase* getEditComponent() override { return settingsPanel.get(); }
    void setWindowName(const juce::String& name) override { windowName = name; }
    void getEvents(const juce::var& request) override;
    void requestServerDetails() override;
    int getDecoderType() override { return decoderType; }
    juce::var getDecoderList() override { return decoderList; }
    void updateServerLists() override;

    // Forwarder thread: the reply is handed to the message thread, in order of arrival.
    void handleReply(const juce::var& reply) override;
    void commandFinished(const juce::var& result) override;

    int windowAt(int x, int y) const;
    // False when the message was dropped (no decoder address yet). Every post's end is answered
    // (confirmAction); one the decoder did not take is shown on the view.
    bool addMessage(const juce::String& json, const juce::String& confirmAction = commandConfirmation);
    void sendStatus();
    void sendToListeners(const juce::var& message) { DecoderViewBase::sendToListeners(message); }
    void sendActiveSegment(int index);
    void sendModeChange(int mode, bool pap);

    // The mirror, for the tile's menu and the tests.
    const juce::String& getState() const { return state; }
    const juce::String& getResolution() const { return resolution; }
    int getTimeline() const { return timeline; }
    int getTimelineOffset() const { return timelineOffset; }
    int getThermopileMode() const { return thermopile; }
    bool getDisplayFlag(int menuId) const;
    bool isRefreshPending() const { return isTimerRunning(); }
    // What the view says of the last command the decoder did not take (drawn along its foot);
    // empty once a later one was taken.
    const juce::String& getNotice() const { return notice; }

    // Menu item ids of the display options.
    enum MenuIds
    {
        displayActivityId = 11,
        displayVmdId = 12,
        displayAnalyticsId = 13,
        displayTextInImageId = 15,
        thermopileOffId = 16,
        thermopileMergeId = 17,
        thermopileFalseColourId = 18,
        displayOverlaysId = 19
    };

private:
    // The forwarder's answers once a post has ended: of a playback command, and of any other.
    static constexpr const char* controlStateConfirmation = "control_state";
    static constexpr const char* commandConfirmation = "command";

    void timerCallback() override;
    void drawOutlines(juce::Graphics& g) override;

    void handleReplyOnMessageThread(const juce::var& reply);
    // Says on the view and in the log that the decoder did not take the command, and reads the
    // decoder's layout again, so that the mirror shows what the decoder has, not what was asked.
    void showRefusal(const juce::var& command, int status);
    void applyLayout(const juce::String& replyText);
    void handleControlMode(const juce::var& message);
    void handleDatabaseReply(const juce::var& reply);
    void forwardCameraSelect(const juce::String& action, const juce::String& siteId, int camera, int utc);
    void forwardCameraGroup(const juce::var& message);
    void requestCameras();
    void applyCamera(const juce::var& reply);
    void applyCameraList(const juce::var& reply);
    void setWindowCamera(int index, const juce::var& camera, const juce::var& data);
    void sendDisplayOptions();

    std::unique_ptr<ActionForwarderObject> forwarder;
    bool displayAct = false, displayVmd = false, displayVsd = false, displayTimedateOverlays = false, displayTxtInImg = false;
    int thermopile = 0;
    juce::String state { "Live" };
    juce::String resolution { "hi" };
    int timeline = 0, timelineOffset = 0;
    juce::String decoderHost;
    juce::String notice;
    // Made on the message thread, copied on the forwarder's: replies reach a living view only.
    juce::Component::SafePointer<KavroHD> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KavroHD)
};
