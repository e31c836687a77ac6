#pragma once
// The view of one output of a first-generation hardware decoder. It turns UI messages, presses,
// drops and telemetry-keyboard codes into site-database requests, window assignments and
// playback commands for its command worker, and pan/tilt/zoom commands through its own
// telemetry link to the camera of the selected window.
#include "DecoderViewBase.h"
#include "DecoderViewEdit.h"
#include "TelemetryLink.h"
#include "decoderControl.h"

class DecoderControlV1 : public juce::Timer,
                         public DecoderViewBase,
                         public decoderControl::Listener,
                         public AsyncCgiCommand::Listener
{
public:
    explicit DecoderControlV1(const juce::String& tileId);
    ~DecoderControlV1() override;

    void actionListenerCallback(const juce::String& message) override;

    void mouseDown(const juce::MouseEvent& e, bool tileSelected) override;
    void setSettings(const juce::var& settings) override;
    void setProperties(const juce::String& name, const juce::var& value) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details) override;
    void setDisplayMode(int mode, bool fromPictureAndPicture) override;
    void processSelection(bool tileSelected) override;
    DecoderViewEditBase* getEditComponent() override { return settingsPanel.get(); }
    void getEvents(const juce::var& request) override;
    void requestServerDetails() override;
    void updateServerLists() override;

    // A code of the USB telemetry keyboard (also the tile's own key translation).
    void telemetryCommand(int code);

    void statusChanged(juce::var message) override;
    void commandFinished(const juce::var& result) override;

    decoderControl& getWorker() { return *worker; }
    TelemetryLink& getTelemetry() { return *telemetry; }
    const juce::String& getKeypadEntry() const { return keypadEntry; }
    bool isStoreMode() const { return storeMode; }
    bool isSelected() const { return selected; }

    static constexpr const char* loopbackAddress = "127.0.0.1";

private:
    void timerCallback() override;
    void drawOutlines(juce::Graphics& g) override;

    void streamOptions(const juce::var& message);
    void cameraSelection(const juce::String& siteId, int camera, int time, const juce::String& format);
    void handleDatabaseReply(const juce::var& reply);
    void applyCamera(const juce::var& reply, int k, int w);
    void clearWindow(int w);
    void activateWindow(int w);
    void controlMode(const juce::var& param);
    void playback(const juce::String& action);
    void sendSelectionStatus(const char* origin, const char* type, const char* action, bool forSelection);
    void followOutput();

    std::unique_ptr<decoderControl> worker;
    std::unique_ptr<TelemetryLink> telemetry;
    bool selected = false;
    juce::String keypadEntry;
    bool storeMode = false;
    int lastNumber = 0;
    // Made on the message thread, copied on the worker's: statuses reach a living view only.
    juce::Component::SafePointer<DecoderControlV1> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecoderControlV1)
};
