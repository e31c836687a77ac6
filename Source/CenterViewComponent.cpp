#include "CenterViewComponent.h"

CenterViewComponent::CenterViewComponent()
{
    controlsLimits.setMinimumHeight(0);
    controlsLimits.setMaximumHeight(200);
    layoutArea = std::make_unique<ViewportComponent>(1);
    addAndMakeVisible(layoutArea.get());
    layoutArea->setOwner(this);
    layoutArea->addListener(this);
    addActionListener(layoutArea.get());

    controls = std::make_unique<ControlsPanelComponent>();
    addAndMakeVisible(controls.get());
    controls->addListener(this);
    addActionListener(controls.get());
    controlsEdge = std::make_unique<ControlsEdge>(controls.get(), &controlsLimits, juce::ResizableEdgeComponent::topEdge);
    addAndMakeVisible(controlsEdge.get());
    controlsEdge->setAlwaysOnTop(true);
}

CenterViewComponent::~CenterViewComponent()
{
    removeActionListener(layoutArea.get());
    layoutArea = nullptr;
    controlsEdge = nullptr;
    if (controls != nullptr)
        removeActionListener(controls.get());
    controls = nullptr;
}

void CenterViewComponent::processMessage(const juce::var& message)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.processMessage(message); });
}

void CenterViewComponent::onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.onAudioStreamUnpack(audioHeader, data, size, channel); });
}

void CenterViewComponent::saveState(juce::var& state)
{
    auto* o = new juce::DynamicObject();
    juce::var plugins;
    layoutArea->saveState(plugins);
    o->setProperty("plugins", plugins);
    juce::var controlsState;
    controls->saveLayout(controlsState);
    o->setProperty("controls", controlsState);
    state = juce::var(o);
}

void CenterViewComponent::loadState(const juce::var& state)
{
    if (state["plugins"].getDynamicObject() != nullptr)
        layoutArea->loadState(state["plugins"]);
    if (state["controls"].getDynamicObject() != nullptr)
        controls->restoreLayout(state["controls"]);
    setControlsHeight(controls->getStoredHeight());
}

void CenterViewComponent::setControlsHeight(int height)
{
    height = juce::jlimit(controlsLimits.getMinimumHeight(), controlsLimits.getMaximumHeight(), juce::jmax(0, height));
    controls->setBounds(controls->getX(), controls->getBottom() - height, controls->getWidth(), height);
    resized();
}

void CenterViewComponent::resized()
{
    const int w = getWidth(), h = getHeight(), c = controls->getHeight();
    controls->setBounds(0, h - c, w, c);
    controlsEdge->setBounds(0, h - c - 4, w, 4);
    layoutArea->setBounds(0, 0, w, juce::jmax(0, h - c - 4));
}

void CenterViewComponent::childBoundsChanged(juce::Component* child)
{
    if (child != controls.get() || controlsEdge == nullptr)
        return;
    // Only the operator's drag of the edge changes the layout; the view's own placing of the
    // controls (a restore, a window resize) is no change to store.
    if (! controlsEdge->dragging)
    {
        resized();
        return;
    }
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "LayoutChanged");
    o->setProperty("origin", "CenterViewComponent");
    o->setProperty("action", "");
    processMessage(juce::var(o));
    resized();
}
