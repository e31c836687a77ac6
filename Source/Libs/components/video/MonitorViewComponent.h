#pragma once
// The layout tile of a device's monitor output ("monitor" in a layout): what one monitor output
// of a device shows, inside a picture of a monitor, either as single pictures fetched over HTTP
// (snapshot mode, one fetch per click or reconnect) or as the output's live stream through the
// tile's own device connection. Keys typed into the selected tile go on to the device. The tile
// finds the device's address and logins by asking the site database for a camera of its site.
#include "JuceIncludes.h"
#include "MonitorVideoEdit.h"
#include "SendKeysBaseObject.h"
#include "VideoComponents.h"
#include "VideoObject.h"
#include <functional>
#include <memory>
#include <mutex>

class BackgroundRequest;
class HttpRequestObject;
class KavroObject;
class PluginManagerComponent;
class SysVarStoreVer2;
class MonitorViewComponent;

// Fetches one picture of a monitor output on its own thread and hands it to the tile on the
// message thread, while the tile still exists. A loader that is replaced or whose tile goes is
// cancelled and ended in the background: the tile never waits for a fetch.
class LoadMonImgObject : public juce::Thread
{
public:
    // Message thread.
    LoadMonImgObject(MonitorViewComponent& tile, const juce::String& url, const juce::String& user, const juce::String& password,
                     bool https, const juce::String& path);
    // Joins the thread: run where waiting is allowed, after cancel.
    ~LoadMonImgObject() override;
    void run() override;
    // Ends the fetch under way at once; nothing reaches the tile afterwards.
    void cancel();

private:
    juce::Component::SafePointer<MonitorViewComponent> tile;
    std::unique_ptr<HttpRequestObject> request;
    juce::String path;
};

class MonitorViewComponent : public VideoComponents, public VideoObject::Listener, public juce::Timer
{
public:
    // Makes the content of the tile's "Plugin Edit" dialog; without one the menu item only logs.
    using EditorFactory = std::function<juce::Component*(MonitorViewComponent& tile)>;
    static void setEditorFactory(EditorFactory factory);
    // Makes the key sender once the device's key input was probed (true: it answered the
    // probe); tests put in senders of their own. Null: keys are not sent.
    using KeySenderFactory = std::function<std::unique_ptr<SendKeysBaseObject>(bool httpKeys)>;
    static void setKeySenderFactory(KeySenderFactory factory);

    explicit MonitorViewComponent(PluginManagerComponent* owner);
    ~MonitorViewComponent() override;

    // VideoComponents
    bool isSelected() override { return selected; }
    void setSelected(bool selected) override;
    void setTimeLock(int) override {}
    void stopAllSources() override;
    void restartSources() override;
    bool updateSources() override;
    void markRemoved() override { removed = true; }
    bool isRemoved() override { return removed; }
    void setCoversView(bool covers) override { coversViewFlag = covers; }
    bool coversView() override { return coversViewFlag; }
    bool isFullscreen() override { return fullscreen; }
    void setFullscreenFlag(bool on) override;
    void setLocked(bool locked) override;
    void setLayout(const juce::var& record) override;
    void getLayout(juce::var& record) override;
    juce::String getWindowName() override { return windowName; }
    juce::String getId() override { return id; }
    juce::StringArray getVariableNames() override;
    juce::Value& getVariable(const juce::String& group, const juce::String& name) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    juce::Component* getEditor() override { return editor.get(); }
    void refreshEditor() override;

    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDropped(const SourceDetails&) override {}

    void actionListenerCallback(const juce::String& message) override;
    void timerCallback() override;

    // VideoObject::Listener: the live stream's reports are not used.
    void audioDataReceived(const juce::String&, const AudioBlockHeader*, const juce::uint8*, int, int) override {}
    void packetReceived(StreamPacket*) override {}
    void videoObjectMessage(const juce::String&, const juce::var&) override {}

    // Loader thread: the fetched bytes (none when the fetch failed) are read there and the
    // picture handed to the tile on the message thread, if it still exists.
    static void imageLoaded(juce::Component::SafePointer<MonitorViewComponent> tile, const void* data, size_t size);

    void requestCamera(const juce::String& siteId, int cameraAlias);
    void connectMonitor(const juce::var& answer);
    void handleDatabaseReply(const juce::var& answer);
    void reconnect();
    void setFullscreen(bool on, juce::Rectangle<int> area);
    juce::PopupMenu buildMenu();
    void showProperties();
    void handleMenu(int result);

    bool keyPressed(const juce::KeyPress& key) override;
    static int codeForKey(const juce::KeyPress& key);
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}

    // The artwork box and the screen inside it, for a tile area and a picture size (0: none).
    static juce::Rectangle<int> artworkBox(juce::Rectangle<int> area, int artworkWidth, int artworkHeight, bool snapshotMode, int pictureWidth,
                                           int pictureHeight);
    static juce::Rectangle<int> screenArea(juce::Rectangle<int> box);

    juce::Image getPicture() const;
    bool hasKeySender() const { return keySender != nullptr; }
    SendKeysBaseObject* getKeySender() const { return keySender.get(); }
    KavroObject* getSource() const { return source.get(); }
    const juce::String& getUrl() const { return url; }
    bool isLocked() const { return locked; }
    bool isReconnectPending() const { return reconnectPending; }
    bool isProbingKeyInput() const { return keyProbe != nullptr; }

private:
    void send(const char* type, std::function<void(juce::DynamicObject&)> fill = {});
    void probeKeyInput(const juce::var& data);
    void keyInputProbed(int status);
    void configureKeySender(const juce::var& data);
    void endLoader();

    PluginManagerComponent* owner;
    juce::String id, windowName;
    std::atomic<bool> removed { false }, coversViewFlag { false }, selected { false };
    bool fullscreen = false, locked = false;
    juce::String monitorSiteId;
    int monitorNum = 0;
    bool monitorStream = false;
    juce::String monitorRes { "hi" };
    juce::String url;
    bool reconnectPending = true;
    mutable std::mutex pictureLock;
    juce::Image picture;
    juce::Image artwork;
    std::unique_ptr<SysVarStoreVer2> variables;
    std::unique_ptr<SendKeysBaseObject> keySender;
    std::unique_ptr<BackgroundRequest> keyProbe;
    juce::var keyData;   // the device answer the key sender is set from once the probe answers
    std::unique_ptr<LoadMonImgObject> loader;
    std::unique_ptr<KavroObject> source;
    std::unique_ptr<MonitorVideoEdit> editor;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ComponentDragger dragger;
    juce::Value none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MonitorViewComponent)
};
