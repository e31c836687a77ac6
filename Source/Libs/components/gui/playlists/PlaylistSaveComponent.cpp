/*
 * Turns presses on the capture strip into messages, and incoming messages into button states.
 * Record, play and capture first change the shared state, then applyButtons copies it to the
 * buttons and send6 sends the message. An incoming message goes through state.apply, and the
 * buttons are refreshed only if that reports a change. The pictures are drawn in code and cached,
 * in white or black ink as setScheme asks. The floating frame and the docked panel each hold one
 * strip; the docked panel can also be dragged while unlocked and keeps its own placement record.
 */
#include "PlaylistSaveComponent.h"
#include "SchemesComponent.h"
#include "Utilities.h"

namespace
{
constexpr juce::uint32 overlayColour = 0x4C000000;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    // The returned var holds a counted reference, so the object is freed with its last user.
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty (k, v);
    return juce::var (o);
}
}

juce::Image PlaylistSaveComponent::picture (Picture which, bool dark)
{
    // Each picture and ink pair gets its own cache key: capture, with value 2, in white adds 2 * 2
    // + 1 = 5 to the base. A new Picture value stays distinct as long as this formula is kept.
    const juce::int64 key = 0x504c5341564500 + (juce::int64) which * 2 + (dark ? 1 : 0);
    auto image = juce::ImageCache::getFromHashCode (key);
    if (image.isValid())
        return image;
    image = juce::Image (juce::Image::ARGB, 32, 32, true);
    {
        // This inner block ends the Graphics context before the image is put in the cache and
        // handed out.
        juce::Graphics g (image);
        const auto ink = dark ? juce::Colours::white : juce::Colours::black;
        switch (which)
        {
            case Picture::record:
            case Picture::recordOn:
                // The lit record picture is red in both schemes; the other pictures follow the
                // ink.
                g.setColour (which == Picture::recordOn ? juce::Colours::red : ink);
                g.fillEllipse (7.0f, 7.0f, 18.0f, 18.0f);
                break;
            case Picture::play:
            {
                juce::Path p;
                p.addTriangle (9.0f, 6.0f, 9.0f, 26.0f, 26.0f, 16.0f);
                g.setColour (ink);
                g.fillPath (p);
                break;
            }
            case Picture::capture:
                g.setColour (ink);
                g.drawRoundedRectangle (4.0f, 8.0f, 24.0f, 16.0f, 2.0f, 2.0f);
                g.fillEllipse (12.0f, 12.0f, 8.0f, 8.0f);
                break;
            case Picture::archive:
                g.setColour (ink);
                g.drawRect (5, 12, 22, 15, 2);
                g.fillRect (3, 6, 26, 6);
                g.fillRect (13, 16, 6, 3);
                break;
        }
    }
    juce::ImageCache::addImageToCache (image, key);
    return image;
}

PlaylistSaveComponent::PlaylistSaveComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "PlaylistSaveComponent")
{
    group.setTextLabelPosition (juce::Justification::centred);
    // The group's outline takes no clicks itself, while child components still could.
    group.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (group);
    for (auto& p : pictures)
    {
        p = std::make_unique<juce::DrawableImage>();
        p->setOverlayColour (juce::Colour (overlayColour));
    }
    recordButton.setTooltip ("Record");
    playButton.setTooltip ("Play");
    archiveButton.setTooltip ("Archive");
    captureButton.setTooltip ("Capture");
    clearButton.setTooltip ("Clear");
    // The button flips its toggle state before buttonClicked runs, so the handler reads the new
    // state.
    recordButton.setClickingTogglesState (true);
    captureButton.setClickingTogglesState (true);
    recordButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    playButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    archiveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    captureButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    clearButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    archiveButton.setEdgeIndent (8);
    captureButton.setEdgeIndent (4);
    recordButton.setEdgeIndent (0);
    playButton.setEdgeIndent (0);
    for (juce::Button* b : std::initializer_list<juce::Button*> { &recordButton, &playButton, &archiveButton, &captureButton, &clearButton })
    {
        if (b != &clearButton)
            b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
        b->addListener (this);
    }
    // The drawables made above are still empty; this gives the buttons their first pictures.
    setScheme (schemeIsDark);
}

PlaylistSaveComponent::~PlaylistSaveComponent() = default;

void PlaylistSaveComponent::setScheme (int scheme)
{
    const bool dark = scheme == 1;
    // The position in this list is the index used in the setImages calls below, and the list must
    // be as long as pictures.
    static constexpr Picture order[] = { Picture::record, Picture::recordOn, Picture::capture, Picture::play, Picture::archive };
    for (size_t i = 0; i < pictures.size(); ++i)
        pictures[i]->setImage (picture (order[i], dark));
    // A DrawableButton keeps copies of its drawables, so setImages has to run again after each
    // change of picture. The fifth argument is the picture for the toggled-on state.
    recordButton.setImages (pictures[0].get(), nullptr, nullptr, nullptr, pictures[1].get());
    captureButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0, 0, 139));
    captureButton.setImages (pictures[2].get());
    playButton.setImages (pictures[3].get());
    archiveButton.setImages (pictures[4].get());
}

void PlaylistSaveComponent::send6 (const juce::var& param)
{
    send (controls::controlMessage ("PlaylistSaveComponent", "change", param));
}

// Sets the toggles without notification; otherwise a refresh could count as a press and send
// another message.
void PlaylistSaveComponent::applyButtons()
{
    recordButton.setToggleState (state.recordOn, juce::dontSendNotification);
    captureButton.setToggleState (state.captureOn, juce::dontSendNotification);
    playButton.setEnabled (state.playEnabled);
    archiveButton.setEnabled (state.archiveEnabled);
    captureButton.setEnabled (state.captureEnabled);
}

void PlaylistSaveComponent::buttonClicked (juce::Button* b)
{
    if (b == &recordButton)
    {
        state.recordOn = recordButton.getToggleState();
        // Play, archive and capture go off whether recording starts or stops. They come back when
        // a "GotEvents" message arrives while recordOn is false.
        state.playEnabled = state.archiveEnabled = state.captureEnabled = false;
        applyButtons();
        send6 (object ({ { "type", 6 }, { "action", "playlistChange" }, { "enable", state.recordOn } }));
    }
    else if (b == &clearButton)
        send6 (object ({ { "type", 6 }, { "action", "playlistClear" } }));
    else if (b == &playButton)
    {
        // Playing ends recording: the toggle is released here and the message carries "enable"
        // false for the receivers.
        state.recordOn = false;
        applyButtons();
        send6 (object ({ { "type", 6 }, { "action", "playlistPlay" }, { "enable", false }, { "play", true } }));
    }
    else if (b == &archiveButton)
    {
        if (state.recordOn)
            return;
        send6 (object ({ { "type", 6 }, { "action", "playlistArchive" } }));
    }
    else if (b == &captureButton)
    {
        state.captureOn = captureButton.getToggleState();
        // Archive is blocked while capturing. The "playlistcapture" reset handled in state.apply
        // releases the toggle and enables archive again.
        state.archiveEnabled = ! state.captureOn;
        applyButtons();
        send6 (object ({ { "type", 6 }, { "action", state.captureOn ? "PlaylistCapture" : "PlaylistCaptureStop" } }));
    }
}

void PlaylistSaveComponent::actionListenerCallback (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    // The origin is a class name, so messages from another strip of this class are dropped as well
    // as the strip's own.
    if (message["origin"].toString() == "PlaylistSaveComponent")
        return;
    if (state.apply (message))
        applyButtons();
}

void PlaylistSaveComponent::resized()
{
    group.setBounds (getLocalBounds());
    // The four picture buttons share what the Clear button's text leaves.
    const int d = (int) ((double) getHeight() - 22.5);
    // Clear gets its preferred width, but at most half of the inner width. At width 168 the inner
    // width is 148; if Clear prefers 50, each picture button gets 98 / 4 = 24, and Clear starts at
    // 106 with 52, taking the rounding rest.
    const int clearWidth = juce::jmin (clearButton.getBestWidthForHeight (d), (getWidth() - 20) / 2);
    const int c = juce::jmax (0, getWidth() - 20 - clearWidth) / 4;
    recordButton.setBounds (10, 15, c, d);
    playButton.setBounds (10 + c, 15, c, d);
    archiveButton.setBounds (10 + 2 * c, 15, c, d);
    captureButton.setBounds (10 + 3 * c, 15, c, d);
    clearButton.setBounds (10 + 4 * c, 15, getWidth() - 20 - 4 * c, d);
}

//==============================================================================
const ControlPluginFrame::Kind PlaylistSavePluginComponent::kind { "PlaylistSavePluginComponent", "PlaylistSavePluginComponent", 20, 168, 48, 20, 20 };

PlaylistSavePluginComponent::PlaylistSavePluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    // getCapture casts the content without a check, so it must stay a PlaylistSaveComponent.
    setContent (std::make_unique<PlaylistSaveComponent> (this));
}

PlaylistSavePanelComponent::PlaylistSavePanelComponent() : ControlPanelComponent ("PlaylistSavePanelComponent", 188, 48)
{
    setContent (std::make_unique<PlaylistSaveComponent> (nullptr));
    limits.setMinimumSize (80, 40);
    // Amounts far larger than the panel mean that all of it must stay inside the parent while it
    // is dragged.
    limits.setMinimumOnscreenAmounts (0xffffff, 0xffffff, 0xffffff, 0xffffff);
}

juce::var PlaylistSavePanelComponent::saveLayout()
{
    auto* place = new juce::DynamicObject();
    place->setProperty ("x", getX());
    place->setProperty ("y", getY());
    place->setProperty ("w", getWidth());
    place->setProperty ("h", getHeight());
    place->setProperty ("visible", isVisible());
    return object ({ { "layout", juce::var (place) } });
}

void PlaylistSavePanelComponent::restoreLayout (const juce::var& record)
{
    const auto place = record["layout"];
    // A record without a "layout" object leaves the panel as it is.
    if (place.getDynamicObject() == nullptr)
        return;
    const int w = (int) place["w"], h = (int) place["h"];
    setVisible ((bool) place["visible"]);
    // A width or height below 1 or missing keeps the current one, so w 0 and h 60 change just the
    // height. A missing "visible" reads as false and hides the panel.
    setBounds ((int) place["x"], (int) place["y"], w >= 1 ? w : getWidth(), h >= 1 ? h : getHeight());
}

void PlaylistSavePanelComponent::mouseDown (const juce::MouseEvent& e)
{
    if (isLocked())
        return;
    // The blue outline marks the drag; mouseUp removes the override, which brings the usual colour
    // back.
    getCapture().group.setColour (juce::GroupComponent::outlineColourId, juce::Colour (0, 0, 255));
    dragger.startDraggingComponent (this, e);
}

void PlaylistSavePanelComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Tested again on each move, so locking the panel during a drag stops it.
    if (! isLocked())
        dragger.dragComponent (this, e, &limits);
}

void PlaylistSavePanelComponent::mouseUp (const juce::MouseEvent&)
{
    getCapture().group.removeColour (juce::GroupComponent::outlineColourId);
}
