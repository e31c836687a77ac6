#pragma once
// The tile of a layout that shows live or recorded video. It hosts a video view (StreamVideo),
// which it paints and feeds with mouse events without making it a child, and the timeline bar
// along its bottom; it handles selection, dragging, resizing, locking, full screen, its name,
// its Properties pop-up and the routing of messages between the tile owner, the view and the
// bars. The soft-key bar lies across the top; it works on the view through a SoftKeyView (the
// view itself when it is one, else an adapter over a StreamVideo).
#include "JuceIncludes.h"
#include "VideoComponents.h"
#include "VideoViewBase.h"
#include "gui/MenuBarKeyComponent.h"
#include "gui/TimelineBarComponent.h"
#include <atomic>
#include <functional>
#include <memory>

class PluginManagerComponent;

class VideoViewComponent : public VideoComponents,
                           public VideoViewBase::Listener,
                           public juce::ActionBroadcaster,
                           public MenuBarKeyComponent::Listener,
                           public juce::MouseInactivityDetector::Listener
{
public:
    // Makes the tile's view for a tile id. The console's default makes a StreamVideo; tests
    // put in views of their own.
    using ViewFactory = std::function<std::unique_ptr<VideoViewBase>(const juce::String& id)>;
    static void setViewFactory(ViewFactory factory);
    static std::unique_ptr<VideoViewBase> makeView(const juce::String& id);

    explicit VideoViewComponent(PluginManagerComponent* owner);
    ~VideoViewComponent() override;

    // VideoComponents
    bool isSelected() override { return selected; }
    void setSelected(bool selected) override;
    void setTimeLock(int timeLock) override;
    void stopAllSources() override;
    void restartSources() override;
    bool updateSources() override;
    void markRemoved() override { removed = true; }
    bool isRemoved() override { return removed; }
    void setCoversView(bool covers) override { coversViewFlag = covers; }
    bool coversView() override { return coversViewFlag; }
    bool isFullscreen() override { return fullscreen; }
    void setFullscreenFlag(bool fullscreen) override;
    void setLocked(bool locked) override;
    void setLayout(const juce::var& record) override;
    void getLayout(juce::var& record) override;
    juce::String getWindowName() override { return windowName; }
    juce::String getId() override { return id; }
    juce::StringArray getVariableNames() override;
    juce::Value& getVariable(const juce::String& group, const juce::String& name) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    juce::Component* getEditor() override;
    void refreshEditor() override;

    // Drag and drop: the view's.
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void setFullscreen(bool on, juce::Rectangle<int> area);
    bool isLocked() const { return locked; }
    bool isTimelineShown() const { return displayTimeline; }
    VideoViewBase* getView() const { return view.get(); }
    TimelineBarComponent* getTimeline() const { return timeline.get(); }
    MenuBarKeyComponent* getKeyBar() const { return keyBar.get(); }

    // The soft-key bar's messages take the tile's own path.
    void menuBarKeyMessage(const juce::var& message) override { viewChanged(message); }

    // Messages the tile sends (through its own viewChanged).
    void sendLayoutChanged();
    void sendFullscreenChanged();
    void sendDeleteComponent();
    void sendSelectComponent(const juce::var& param);

    // VideoViewBase::Listener
    void viewChanged(const juce::var& message) override;
    void onViewAudio(const void* audioHeader, const void* data, int size, int channel) override;

    // Messages the owner broadcasts to every tile.
    void actionListenerCallback(const juce::String& message) override;

    // The Properties pop-up: the menu as shown, and what each item does.
    juce::PopupMenu buildPropertiesMenu();
    void showProperties();
    void handleMenu(int id);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;

    void mouseBecameInactive() override;
    void mouseBecameActive() override;

private:
    bool ownerAllowsFullscreen() const;
    void passOn(const juce::String& text) { sendActionMessage(text); }

    juce::Value placeholder;
    PluginManagerComponent* owner;
    juce::String id;
    juce::String windowName;
    bool displayTimeline = true;
    // Read by the render thread's poll as well.
    std::atomic<bool> removed { false }, coversViewFlag { false }, selected { false };
    bool fullscreen = false, locked = false;
    int timeLock = 1;
    juce::MouseCursor savedCursor;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    juce::ComponentDragger dragger;
    std::unique_ptr<VideoViewBase> view;
    std::unique_ptr<TimelineBarComponent> timeline;
    std::unique_ptr<SoftKeyView> softKeyAdapter;
    std::unique_ptr<MenuBarKeyComponent> keyBar;
    std::unique_ptr<juce::MouseInactivityDetector> inactivity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VideoViewComponent)
};
