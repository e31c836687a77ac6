#pragma once
// The layout tile of a hardware decoder output ("decoder" in a layout). It hosts one decoder
// view, the first-generation DecoderControlV1 or the HD KavroHD, paints it inside its frame,
// hands it mouse, key, drop, menu and message traffic, and saves and restores itself in the
// layout record. The view is not a child component; its bounds follow the tile's size.
#include "DecoderViewBase.h"
#include "JuceIncludes.h"
#include "VideoComponents.h"
#include <functional>
#include <memory>

class PluginManagerComponent;

class DecoderViewComponent : public VideoComponents, public juce::ActionBroadcaster, public DecoderViewBase::Listener
{
public:
    static constexpr int firstGeneration = 1;
    static constexpr int hdGeneration = 2;

    // Makes the content of the tile's "Plugin Edit" dialog (the tile property dialogs' decoder
    // page); without one the menu item only logs.
    using EditorFactory = std::function<juce::Component*(DecoderViewComponent& tile)>;
    static void setEditorFactory(EditorFactory factory);

    explicit DecoderViewComponent(PluginManagerComponent* owner);
    ~DecoderViewComponent() override;

    // VideoComponents
    bool isSelected() override { return selected; }
    void setSelected(bool selected) override;
    void setTimeLock(int) override {}
    void stopAllSources() override {}
    bool updateSources() override { return view == nullptr || view->needsRepaint() != 0; }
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
    juce::Component* getEditor() override;
    void refreshEditor() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void actionListenerCallback(const juce::String& message) override;
    void decoderViewMessage(const juce::var& message) override;

    void setFullscreen(bool on, juce::Rectangle<int> area);
    juce::PopupMenu buildMenu();
    void showProperties();
    void handleMenu(int result);

    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    DecoderViewBase* getView() const { return view.get(); }
    int getDecoderType() const { return decoderType; }
    bool isLocked() const { return locked; }
    bool isCornerShown() const { return resizeCorner->isVisible(); }

private:
    void createDecoderView(int type);
    void attachView();
    void detachView();
    void send(const char* type, std::function<void(juce::DynamicObject&)> fill = {});

    PluginManagerComponent* owner;
    juce::String id;
    juce::String windowName;
    std::atomic<bool> removed { false }, coversViewFlag { false }, selected { false };
    bool fullscreen = false, locked = false;
    int decoderType = hdGeneration;
    std::unique_ptr<DecoderViewBase> view;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ComponentDragger dragger;
    juce::Value value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecoderViewComponent)
};
