/*
 * Draws and lays out the two event controls and turns their button presses into JSON messages.
 * Listener callbacks bring messages back: "Status" messages refresh the time and offset the search
 * control holds, and filter messages update both its filter and the toggles of the filter control.
 * The next search press then sends this held state along, so the two controls share data through
 * messages and never through pointers to each other. The frame and panel classes only create one
 * of the controls as their content.
 */
#include "EventSearchComponent.h"
#include "SchemesComponent.h"
#include "Utilities.h"

namespace
{
// Black at alpha 0.3 over the picture's opaque pixels, as on every control picture.
constexpr juce::uint32 overlayColour = 0x4C000000;
}

// Draws the picture once per scheme and afterwards takes it from JUCE's image cache. The cache may
// drop a picture nobody uses any more, in which case the next call simply draws it again.
juce::Image EventSearchComponent::exportPicture (bool dark)
{
    // The two keys differ in their last digit, so each scheme has its own cache entry. With one
    // shared key, the scheme drawn first would be returned for both.
    const juce::int64 key = dark ? 0x45585054444b0001 : 0x45585054444b0000;
    auto image = juce::ImageCache::getFromHashCode (key);
    if (image.isValid())
        return image;
    image = juce::Image (juce::Image::ARGB, 32, 32, true);
    {
        // The inner block ends the Graphics object, and with it any drawing still pending, before
        // the image is cached and handed out.
        juce::Graphics g (image);
        // A light panel in a dark-red frame with an arrow leaving it.
        g.setColour (juce::Colour (0xff8b0000));
        g.fillRoundedRectangle (3.0f, 5.0f, 20.0f, 22.0f, 2.0f);
        g.setColour (juce::Colour (0xffe8e8e8));
        g.fillRect (6, 8, 14, 16);
        juce::Path arrow;
        arrow.addArrow ({ 12.0f, 16.0f, 30.0f, 16.0f }, 3.0f, 9.0f, 7.0f);
        g.setColour (dark ? juce::Colours::white : juce::Colours::black);
        g.fillPath (arrow);
    }
    juce::ImageCache::addImageToCache (image, key);
    return image;
}

EventSearchComponent::EventSearchComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "EventSearchComponent")
{
    group.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (group);
    retrieveButton.setTooltip ("Retrieve");
    previousButton.setTooltip ("Prev");
    nextButton.setTooltip ("Next");
    searchButton.setTooltip ("Search");
    // A picture alone does not say what the first button does.
    exportButton.setTooltip ("Download the events' video");
    // The joined edges follow the left-to-right order set in resized(): export, search, retrieve,
    // previous, next. Only the two outer buttons keep a free edge, so a change of order there
    // needs a change here.
    retrieveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    previousButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    exportButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    searchButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // The picture must exist before the setScheme call below, which uses it without a null check.
    picture = std::make_unique<juce::DrawableImage>();
    picture->setOverlayColour (juce::Colour (overlayColour));
    setScheme (schemeIsDark);
    for (juce::Button* b : std::initializer_list<juce::Button*> { &retrieveButton, &previousButton, &nextButton, &exportButton, &searchButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }
}

EventSearchComponent::~EventSearchComponent() = default;

void EventSearchComponent::setScheme (int dark)
{
    // Only the value 1 selects the dark picture; any other value gives the light one.
    picture->setImage (exportPicture (dark == 1));
    // DrawableButton keeps its own copy of the drawable, so changing the picture alone would not
    // show; it has to be handed over again after each change.
    exportButton.setImages (picture.get());
}

void EventSearchComponent::buttonClicked (juce::Button* b)
{
    using events::SearchButton;
    // Left without a value here because each branch below either sets it or returns before it is
    // read.
    SearchButton which;
    if (b == &exportButton)
        which = SearchButton::exportDownload;
    else if (b == &searchButton)
        which = SearchButton::search;
    else if (b == &retrieveButton)
        which = SearchButton::retrieve;
    else if (b == &previousButton)
        which = SearchButton::previous;
    else if (b == &nextButton)
        which = SearchButton::next;
    else
        return;
    // The time, offset and filter are whatever the last messages left. Before the first "Status"
    // message both numbers are 0, and before the first filter message the mask is empty.
    send (controls::controlMessage ("EventSearchComponent", "change", events::searchParam (which, statusTime, statusOffset, filter)));
}

void EventSearchComponent::actionListenerCallback (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    // Drops messages in the name that buttonClicked sends under, so the control does not react to
    // its own presses.
    if (message["origin"].toString() == "EventSearchComponent")
        return;
    const auto type = message["type"].toString();
    if (type == "Status")
    {
        statusTime = (int) controls::integerOf (message, "timeline");
        statusOffset = (int) controls::integerOf (message, "offset");
    }
    else if (type == "ControlModeChange" && message["origin"].toString() == "EventFilterComponent" && message["action"].toString() == "filter")
        filter.apply (message["param"]);
}

void EventSearchComponent::resized()
{
    // The 20 pixels are the side margins of 10 each. At 250 by 48 a button is 230 / 5 = 46 wide
    // and 25.5 cut to 25 high, placed at x = 10, 56, 102, 148 and 194. Cutting to whole pixels can
    // leave up to 4 pixels unused at the right.
    const int bw = (int) ((float) (getWidth() - 20) / 5.0f);
    const int bh = (int) ((double) getHeight() - 22.5);
    group.setBounds (getLocalBounds());
    exportButton.setBounds (10, 15, bw, bh);
    searchButton.setBounds (10 + bw, 15, bw, bh);
    retrieveButton.setBounds (10 + 2 * bw, 15, bw, bh);
    previousButton.setBounds (10 + 3 * bw, 15, bw, bh);
    nextButton.setBounds (10 + 4 * bw, 15, bw, bh);
}

const ControlPluginFrame::Kind EventSearchPluginComponent::kind { "EventSearchPluginComponent", "EventSearchPluginComponent", 19, 250, 48 };

EventSearchPluginComponent::EventSearchPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    // getSearch() casts the content to EventSearchComponent without a check, so no other type may
    // be set here.
    setContent (std::make_unique<EventSearchComponent> (this));
}

EventSearchPanelComponent::EventSearchPanelComponent() : ControlPanelComponent ("EventSearchPanelComponent", 350, 48)
{
    setContent (std::make_unique<EventSearchComponent> (nullptr));
}

//==============================================================================
FilterComponent::FilterComponent (GuiPluginComponents* hostFrame)
    : ControlContent (hostFrame, "FilterComponent"),
      toggles { &allToggle, &systemToggle, &vmdToggle, &zoneToggle, &personToggle, &vehicleToggle, &unknownToggle, &generalToggle }
{
    group.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (group);
    // The tips are matched to the toggles by index and must keep the order of the toggles array,
    // which is also the index that filterParam and applyFilterMessage work with.
    static const char* const tips[] = { "Show All events",         "Show System events (camfails)", "Show VMD events",
                                        "Show Alarm events",       "Show Person only events",      "Show Vehicle only events",
                                        "Show Unknown only events", "Show All General events" };
    for (size_t i = 0; i < toggles.size(); ++i)
    {
        toggles[i]->setTooltip (tips[i]);
        toggles[i]->setWantsKeyboardFocus (false);
        addAndMakeVisible (*toggles[i]);
        toggles[i]->addListener (this);
    }
    // Matches the empty filter at the start: no kind is on, so "All" is. Without a notification no
    // message goes out during construction.
    allToggle.setToggleState (true, juce::dontSendNotification);
}

FilterComponent::~FilterComponent() = default;

// Starts at index 1 because index 0 is "All", which is not a kind itself.
bool FilterComponent::noKindSelected() const
{
    for (size_t i = 1; i < toggles.size(); ++i)
        if (toggles[i]->getToggleState())
            return false;
    return true;
}

void FilterComponent::buttonClicked (juce::Button* b)
{
    for (size_t i = 0; i < toggles.size(); ++i)
        if (b == toggles[i])
        {
            // JUCE flips a toggle button before it reports the click, so this is the new state.
            // The other toggles are not touched here; they change when the message arrives in
            // actionListenerCallback.
            send (controls::controlMessage ("EventFilterComponent", "filter", events::filterParam ((int) i, b->getToggleState())));
            return;
        }
}

void FilterComponent::actionListenerCallback (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    if (message["type"].toString() != "ControlModeChange" || message["origin"].toString() != "EventFilterComponent"
        || message["action"].toString() != "filter")
        return;
    // Filled completely from the toggles before use, since applyFilterMessage changes the current
    // states rather than building new ones.
    std::array<bool, events::numFilterToggles> states;
    for (size_t i = 0; i < toggles.size(); ++i)
        states[i] = toggles[i]->getToggleState();
    if (! events::applyFilterMessage (message["param"], states))
        return;
    // Setting the states silently matters: a notification would run buttonClicked, which would
    // send another filter message for each toggle that changed.
    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->setToggleState (states[i], juce::dontSendNotification);
}

void FilterComponent::resized()
{
    // Four columns in two rows, with "All" a quarter narrower. At 240 by 48, cw = 55, rh = 12 and
    // aw = 55 - 13 = 42, so the upper row ends at x = 217 and the lower one at 230.
    const int cw = (int) ((float) (getWidth() - 20) * 0.25f);
    const int rh = (int) (((double) getHeight() - 22.5) * 0.5);
    const int aw = cw - cw / 4;
    group.setBounds (getLocalBounds());
    allToggle.setBounds (10, 15, aw, rh);
    systemToggle.setBounds (10 + aw, 15, cw, rh);
    vmdToggle.setBounds (10 + aw + cw, 15, cw, rh);
    zoneToggle.setBounds (10 + aw + 2 * cw, 15, cw, rh);
    personToggle.setBounds (10, 15 + rh, cw, rh);
    vehicleToggle.setBounds (10 + cw, 15 + rh, cw, rh);
    unknownToggle.setBounds (10 + 2 * cw, 15 + rh, cw, rh);
    generalToggle.setBounds (10 + 3 * cw, 15 + rh, cw, rh);
}

const ControlPluginFrame::Kind FilterPluginComponent::kind { "FilterPluginComponent", "FilterPluginComponent", 28, 134, 48 };

FilterPluginComponent::FilterPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    // As with the search frame, getFilter() relies on this exact content type.
    setContent (std::make_unique<FilterComponent> (this));
}

FilterPanelComponent::FilterPanelComponent() : ControlPanelComponent ("FilterPanelComponent", 240, 48)
{
    setContent (std::make_unique<FilterComponent> (nullptr));
}
