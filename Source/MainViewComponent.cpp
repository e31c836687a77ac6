/*
 * Builds up to three panes side by side and relays messages between them and the rest of the
 * program. Reports from the panes go outward through the listener list, while action messages go
 * inward, because the panes are registered as action listeners of this component. The panels' own
 * widths are the record of the split: dragging an edge, loading a state or calling a width setter
 * changes a panel, and resized() gives the centre what is left.
 */
#include "MainViewComponent.h"
#include "Logging.h"

MainViewComponent::MainViewComponent()
{
    siteLimits.setMinimumWidth(0);
    siteLimits.setMaximumWidth(400);
    toolsLimits.setMinimumWidth(0);
    toolsLimits.setMaximumWidth(510);
#if BT_HAVE_SITE_PANEL
    auto site = std::make_unique<SitePanelComponent>(this);
    site->addListener(this);
    addActionListener(site.get());
    sitePanel = std::move(site);
    addAndMakeVisible(sitePanel.get());
#endif
    centre = std::make_unique<CenterViewComponent>();
    addAndMakeVisible(centre.get());
    centre->setOwner(this);
    centre->addListener(this);
    addActionListener(centre.get());
    // The edge resizes the site panel, so it exists only together with it; resized() relies on
    // that pairing.
    if (sitePanel != nullptr)
    {
        siteEdge = std::make_unique<juce::ResizableEdgeComponent>(sitePanel.get(), &siteLimits, juce::ResizableEdgeComponent::rightEdge);
        addAndMakeVisible(siteEdge.get());
        siteEdge->setAlwaysOnTop(true);
    }
    toolsPanel = std::make_unique<ToolsPanelComponent>();
    addAndMakeVisible(toolsPanel.get());
    toolsPanel->addListener(this);
    addActionListener(toolsPanel.get());
    toolsEdge = std::make_unique<juce::ResizableEdgeComponent>(toolsPanel.get(), &toolsLimits, juce::ResizableEdgeComponent::leftEdge);
    addAndMakeVisible(toolsEdge.get());
    toolsEdge->setAlwaysOnTop(true);
}

MainViewComponent::~MainViewComponent()
{
    logPrintf("~MainViewComponent");
    // The panel is held as a plain Component, so the cast recovers its listener side, or null
    // without a panel. Panes are unregistered before they are deleted, or the broadcaster would
    // keep dangling pointers.
    if (auto* listener = dynamic_cast<juce::ActionListener*>(sitePanel.get()))
        removeActionListener(listener);
    sitePanel = nullptr;
    siteEdge = nullptr;
    removeActionListener(centre.get());
    centre = nullptr;
    toolsEdge = nullptr;
    removeActionListener(toolsPanel.get());
    toolsPanel = nullptr;
}

void MainViewComponent::processMessage(const juce::var& message)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.processMessage(message); });
}

void MainViewComponent::onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.onAudioStreamUnpack(audioHeader, data, size, channel); });
}

void MainViewComponent::saveState(juce::var& state)
{
    auto* o = new juce::DynamicObject();
    // Without a site panel the section kept by loadState is written back, so saving does not lose
    // the stored width.
    if (sitePanel != nullptr)
    {
        auto* site = new juce::DynamicObject();
        site->setProperty("width", sitePanel->getWidth());
        o->setProperty("site", juce::var(site));
    }
    else if (keptSite.getDynamicObject() != nullptr)
        o->setProperty("site", keptSite);
    juce::var tools;
    toolsPanel->saveLayout(tools);
    o->setProperty("tools", tools);
    juce::var centreState;
    centre->saveState(centreState);
    o->setProperty("centerPanel", centreState);
    state = juce::var(o);
}

void MainViewComponent::loadState(const juce::var& state)
{
#if BT_HAVE_SITE_PANEL
    if (auto* site = dynamic_cast<SitePanelComponent*>(sitePanel.get()))
    {
        const auto width = state["site"]["width"];
        // A missing or non-integer width leaves storedWidth as it was. A stored 600 stays in
        // storedWidth, but the panel is shown 400 wide.
        if (width.isInt() || width.isInt64())
            site->storedWidth = (int) width;
        setSiteWidth(site->storedWidth);
    }
#endif
    if (sitePanel == nullptr && state["site"].getDynamicObject() != nullptr)
        keptSite = state["site"].clone();
    if (state["tools"].getDynamicObject() != nullptr)
        toolsPanel->restoreLayout(state["tools"]);
    setToolsWidth(toolsPanel->getStoredWidth());
    // An older form holds the viewport layout as "plugins" here: the centre keeps its state.
    if (state["plugins"].getDynamicObject() != nullptr)
        return;
    if (state["centerPanel"].getDynamicObject() != nullptr)
        centre->loadState(state["centerPanel"]);
}

void MainViewComponent::setSiteWidth(int width)
{
    if (sitePanel == nullptr)
        return;
    width = juce::jlimit(siteLimits.getMinimumWidth(), siteLimits.getMaximumWidth(), juce::jmax(0, width));
    sitePanel->setBounds(sitePanel->getX(), sitePanel->getY(), width, sitePanel->getHeight());
    resized();
}

void MainViewComponent::setToolsWidth(int width)
{
    width = juce::jlimit(toolsLimits.getMinimumWidth(), toolsLimits.getMaximumWidth(), juce::jmax(0, width));
    toolsPanel->setBounds(toolsPanel->getRight() - width, toolsPanel->getY(), width, toolsPanel->getHeight());
    resized();
}

void MainViewComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = sitePanel != nullptr ? sitePanel->getWidth() : 0;
    const int t = toolsPanel->getWidth();
    if (sitePanel != nullptr)
    {
        sitePanel->setBounds(0, 0, s, h);
        siteEdge->setBounds(s, 0, 4, h);
    }
    // With w 1000, s 200 and t 300 the centre starts at 204 and is 492 wide, ending at 696 where
    // the tools edge begins. The 4 pixels on the left stay reserved even without a site panel.
    centre->setBounds(s + 4, 0, juce::jmax(0, w - t - s - 8), h);
    toolsPanel->setBounds(w - t, 0, t, h);
    toolsEdge->setBounds(w - t - 4, 0, 4, h);
}

void MainViewComponent::childBoundsChanged(juce::Component* child)
{
    // Dragging an edge resizes its panel and arrives here. resized() moves the panels too and so
    // re-enters, but it keeps their widths, so the nested pass finds unchanged bounds and the
    // recursion ends.
    if (child != nullptr && (child == sitePanel.get() || child == toolsPanel.get()))
        resized();
}
