/*
 * Connects the tree, the address box and the buttons, and passes messages both ways. Clicks, the
 * Return key and the tree's messages leave through send to the panel's listeners, while action
 * messages given to the panel are broadcast again to the tree. The constructor makes the links to
 * the tree and the destructor undoes them. The group box colours are read again in paint, so a
 * changed colour scheme shows at the next repaint.
 */
#include "SitePanelComponent.h"
#include "Logging.h"
#include "SiteTreeLook.h"

extern const unsigned char siteBannerPng[];
extern const int siteBannerPngSize;

namespace
{
constexpr int initialWidth = 200, initialHeight = 450;
constexpr int bannerAreaHeight = 50;
} // namespace

juce::Image SitePanelComponent::getBanner() { return juce::ImageCache::getFromMemory(siteBannerPng, siteBannerPngSize); }

SitePanelComponent::SitePanelComponent(juce::Component* ownerComponent) : owner(ownerComponent)
{
    logPrintf("SitePanelComponent");
    banner = getBanner();
    siteTree.addListener(this);
    addActionListener(&siteTree);
    addAndMakeVisible(siteTree);
    const auto groupColour = sitetree::colourOf(this, sitetree::groupBoxColourId);
    addressGroup.setColour(juce::GroupComponent::outlineColourId, groupColour);
    addressGroup.setColour(juce::GroupComponent::textColourId, groupColour);
    addAndMakeVisible(addressGroup);
    addressEditor.addListener(this);
    addAndMakeVisible(addressEditor);
    addButton.addListener(this);
    addAndMakeVisible(addButton);
    disconnectButton.addListener(this);
    addAndMakeVisible(disconnectButton);
    // Comes last because it triggers resized, which places the children added above.
    setSize(initialWidth, initialHeight);
}

SitePanelComponent::~SitePanelComponent()
{
    // The tree is a member and outlives this body, so both links are cut before either side is
    // destroyed.
    removeActionListener(&siteTree);
    siteTree.removeListener(this);
    logPrintf("~SitePanelComponent");
}

void SitePanelComponent::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.sitePanelChanged(message); });
}

void SitePanelComponent::buttonClicked(juce::Button* button)
{
    if (button == &addButton)
    {
        const auto address = addressEditor.getText();
        if (address.isNotEmpty())
            send(sitetree::panelServerAdd(address, false));
    }
    else if (button == &disconnectButton)
    {
        send(sitetree::panelDisconnectAll());
    }
}

// Return sends the same request as the Add button but with the flag true instead of false; an
// empty address sends nothing in either case.
void SitePanelComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    const auto address = addressEditor.getText();
    if (address.isNotEmpty())
        send(sitetree::panelServerAdd(address, true));
}

void SitePanelComponent::siteTreeChanged(const juce::var& message) { send(message); }

// The broadcaster delivers asynchronously, so the tree gets the message after this call has
// returned.
void SitePanelComponent::actionListenerCallback(const juce::String& message) { sendActionMessage(message); }

void SitePanelComponent::resized()
{
    storedWidth = getWidth();
    const int W = getWidth(), H = getHeight();
    const int w = juce::jmax(0, W - 8), h = juce::jmax(0, H - 8);
    // A panel narrower than 28 pixels hides its children, as there is no useful width left for
    // them.
    const bool show = w >= 20;
    for (juce::Component* c : { (juce::Component*) &siteTree, (juce::Component*) &addressGroup, (juce::Component*) &addressEditor,
                                (juce::Component*) &addButton, (juce::Component*) &disconnectButton })
        c->setVisible(show);

    const int top = juce::jmin(h, 36);
    // The inner minimum keeps the height from going negative. At 200 by 450 the tree is 330 high
    // and ends at 370, just above the box at 374; at a height of 100 it gets 92 - 36 - 56 = 0.
    siteTree.setBounds(4, 4 + top, w, h - top - juce::jmin(h - top, bottomAreaHeight));
    const int groupHeight = juce::jmin(H, bottomAreaHeight);
    const int gy = H - groupHeight;
    addressGroup.setBounds(0, gy, W, groupHeight);
    addressEditor.setBounds(8, gy + 16, juce::jmax(0, w - 58), 24);
    // At a width of 200, w is 192 and m is 50: the editor spans 8 to 142 and the button 146 to
    // 192.
    const int m = juce::jmin(w - 8, 50);
    addButton.setBounds(w - m + 4, gy + 16, juce::jmax(0, m - 4), 24);
    disconnectButton.setBounds(8, gy + 44, w - 8, 24);
}

void SitePanelComponent::paint(juce::Graphics& g)
{
    g.fillAll(sitetree::colourOf(this, sitetree::panelBackgroundColourId));
    const auto groupColour = sitetree::colourOf(this, sitetree::groupBoxColourId);
    addressGroup.setColour(juce::GroupComponent::outlineColourId, groupColour);
    addressGroup.setColour(juce::GroupComponent::textColourId, groupColour);
    g.setColour(sitetree::colourOf(this, sitetree::rowTextColourId));
    g.drawRoundedRectangle(juce::Rectangle<float>(1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f), 4.0f, 1.0f);
    if (getWidth() > 60 && banner.isValid())
        g.drawImageWithin(banner, 0, 0, getWidth() - 8, bannerAreaHeight, juce::RectanglePlacement::centred);
}
