/*
 * Turns incoming JSON messages into event records, shows them in a table and answers a chosen row
 * with a selection message. Text arrives in actionListenerCallback, is parsed and classified, and
 * then replaces, extends or empties records, from which the table paints its cells. Mouse and
 * keyboard choices take separate callbacks that meet in sendSelection, which notes the row in
 * lastRowSent so that a double click is not sent twice. Overlap goes into a record when it is
 * made, while opacity and visibility act on the host. A frame must install its content before it
 * calls setWorking.
 */
#include "EventsComponent.h"
#include "MenuPlacement.h"
#include "EventFormat.h"
#include "Logging.h"
#include "Utilities.h"

namespace
{
// Colours the schemes register for lists; 0x1002840 is registered by none, so it answers the
// look and feel's fallback.
constexpr int listTextColourId = 0x1002820;
constexpr int listHighlightColourId = 0x1002830;
constexpr int selectedTextColourId = 0x1002840;

void styleLabel (juce::Label& l)
{
    l.setFont (juce::Font (15.0f, juce::Font::plain));
    l.setJustificationType (juce::Justification::centredRight);
    l.setEditable (false, false, false);
}
}

//==============================================================================
EventsEditComponent::EventsEditComponent (bool hasFrame) : framed (hasFrame)
{
    // Added first, so the labels and fields that follow lie in front of it.
    addAndMakeVisible (group);
    styleLabel (overlapLabel);
    addAndMakeVisible (overlapLabel);
    addAndMakeVisible (overlapEditor);
    overlapEditor.setMultiLine (false);
    // Without a frame the visibility controls are never made children, so they stay off the page
    // although resized still gives them bounds.
    if (framed)
    {
        styleLabel (visibleLabel);
        addAndMakeVisible (visibleLabel);
        addAndMakeVisible (visibleToggle);
        visibleToggle.addListener (this);
    }
    setSize (380, 100);
}

EventsEditComponent::~EventsEditComponent() = default;

void EventsEditComponent::loadSettings (PluginEditComponent& dialog)
{
    // Both controls are filled without notifying listeners, so loading does not count as an edit.
    overlapEditor.setText (juce::String (events::overlapFromValue (dialog.getComponentProperty ("overlap"))), false);
    if (framed)
        visibleToggle.setToggleState ((bool) dialog.getComponentProperty ("visibility"), juce::dontSendNotification);
}

void EventsEditComponent::saveSettings (PluginEditComponent& dialog)
{
    // The text goes out exactly as typed; this page neither parses nor limits it.
    dialog.setComponentProperty ("overlap", overlapEditor.getText());
    if (framed)
        dialog.setComponentProperty ("visibility", visibleToggle.getToggleState());
}

void EventsEditComponent::resized()
{
    group.setBounds (getLocalBounds());
    // The columns meet at x 160, the label's 16 plus its width of 144. The second row starts 32
    // below the first, which leaves a gap of 8 under a height of 24.
    overlapLabel.setBounds (16, 24, 144, 24);
    overlapEditor.setBounds (160, 24, 184, 24);
    visibleLabel.setBounds (16, 56, 144, 24);
    visibleToggle.setBounds (160, 56, 184, 24);
}

//==============================================================================
EventsComponent::EventsComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "EventsComponent")
{
    table.setModel (this);
    table.setOutlineThickness (0);
    table.setMultipleSelectionEnabled (true);
    table.setRowHeight (15);
    table.setRepaintsOnMouseActivity (true);
    auto& header = table.getHeader();
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable | juce::TableHeaderComponent::draggable
                      | juce::TableHeaderComponent::appearsOnColumnMenu;
    // The ids 1 to 4 are what cellText switches on, so a column keeps its text wherever the user
    // drags it. The flags leave out sortable: rows stay in the order of records, and a row number
    // serves directly as an index into it.
    header.addColumn ("Date", 1, 90, 5, 140, flags);
    header.addColumn ("Camera", 2, 80, 5, 120, flags);
    header.addColumn ("Alarm Text", 3, 120, 5, 200, flags);
    header.addColumn ("Video", 4, 40, 5, 40, flags);
    header.setStretchToFitActive (true);
    addAndMakeVisible (table);
    // The page learns here whether there is a frame, which decides if it offers the visibility
    // setting. The list owns the page; getEditComponent hands out a plain pointer to it.
    editPage = std::make_unique<EventsEditComponent> (hostFrame != nullptr);
}

EventsComponent::~EventsComponent()
{
    // The table holds a plain pointer to this object as its model, so the link is cut while the
    // object is still whole.
    table.setModel (nullptr);
}

// Opacity and visibility go through here, so a framed list fades and hides together with its
// frame, while a list without one changes itself.
juce::Component& EventsComponent::host()
{
    if (frame != nullptr)
        return *frame;
    return *this;
}

// A property missing from the settings keeps its present value, at first 2 for overlap and true
// for visibility.
void EventsComponent::loadSettings (const juce::var& s)
{
    ControlContent::loadSettings (s);
    if (s.hasProperty ("overlap"))
        overlap = events::overlapFromValue (s["overlap"]);
    if (s.hasProperty ("visibility"))
        visibility = (bool) s["visibility"];
    host().setAlpha ((float) settings.opacity);
    host().setVisible (visibility);
}

// Extends the object the base class made; an answer that is not an object is returned unchanged.
// The stored visibility is written, not whether the host shows right now, so a frame in sight
// merely because it is being arranged can still save false.
juce::var EventsComponent::saveSettings()
{
    auto out = ControlContent::saveSettings();
    if (auto* o = out.getDynamicObject())
    {
        o->setProperty ("overlap", overlap);
        o->setProperty ("visibility", visibility);
    }
    return out;
}

juce::var EventsComponent::getProperty (const juce::String& name)
{
    if (name == "overlap")
        return overlap;
    if (name == "visibility")
        return visibility;
    return ControlContent::getProperty (name);
}

// A new overlap counts for records made from now on; those already listed are not made again.
void EventsComponent::setProperty (const juce::String& name, const juce::var& value)
{
    if (name == "overlap")
        overlap = events::overlapFromValue (value);
    else if (name == "visibility")
    {
        visibility = (bool) value;
        host().setVisible (visibility);
    }
    else if (name == "Opaqueness")
    {
        // The base class goes first because settings.opacity, read below, has to hold the new
        // value by then.
        ControlContent::setProperty (name, value);
        // Once, on the frame when there is one (as a layout load does): the content at full
        // opacity inside it, or the two would multiply.
        if (frame != nullptr)
            setAlpha (1.0f);
        host().setAlpha ((float) settings.opacity);
        host().repaint();
    }
    else
        ControlContent::setProperty (name, value);
}

//==============================================================================
void EventsComponent::actionListenerCallback (const juce::String& text)
{
    handleMessage (parseUntrustedJson (text));
}

void EventsComponent::handleMessage (const juce::var& message)
{
    // The list's own copy to the playlist comes back with the section's name.
    if (message["origin"].toString() == "EventsPropertyComponent")
        return;
    switch (events::classifyListMessage (message, listedSite))
    {
        case events::ListChange::replace:
        {
            // The pointer is used without a check, so replace must stand for a message whose list
            // is an array.
            const auto* list = message["list"].getArray();
            // A timeline that is missing or is text counts as 0.
            const auto timeline = message["timeline"];
            setEvents (*list, timeline.isInt() || timeline.isInt64() || timeline.isDouble() ? (int) timeline : 0);
            break;
        }
        case events::ListChange::add:
            addEvent (message);
            break;
        case events::ListChange::clear:
            clearEvents();
            break;
        case events::ListChange::none:
            break;
    }
}

// Builds the new records aside and swaps them in whole, then resets everything that referred to
// the old rows.
void EventsComponent::setEvents (const juce::Array<juce::var>& items, int timeline)
{
    logPrintf ("setEvents %d", items.size());
    juce::Array<juce::var> made;
    const int count = juce::jmin (items.size(), events::maximumListLength);
    if (count < items.size())
        logPrintf ("EventsComponent: %d events listed, the first %d are shown", items.size(), count);
    made.ensureStorageAllocated (count);
    for (int i = 0; i < count; ++i)
    {
        const auto record = events::makeRecord (items.getReference (i), overlap, timeline);
        // Each record overwrites listedSite, so the last one decides. An empty list leaves it as
        // it was, which is why clearEvents empties it first.
        listedSite = record["site_id"].toString();
        made.add (record);
    }
    records.swapWith (made);
    // Row numbers of the old list mean nothing now. With -1 here no row matches in cellClicked,
    // and the deselection reports row -1, which selectedRowsChanged ignores, so replacing the list
    // chooses no event.
    lastRowSent = -1;
    table.deselectAllRows();
    table.updateContent();
    repaint();
    // Sent for an empty list too, with false, so receivers also learn that the list was emptied.
    send (events::listStateMessage (! records.isEmpty()));
}

juce::var EventsComponent::workingContent() const
{
    // The var made at the end takes a counted reference to this object, so nothing has to delete
    // it. The array is copied, but record objects inside it are shared with the list rather than
    // cloned.
    auto* o = new juce::DynamicObject();
    o->setProperty ("records", juce::var (records));
    o->setProperty ("site", listedSite);
    return juce::var (o);
}

void EventsComponent::restoreWorkingContent (const juce::var& kept)
{
    // Nothing kept, or an empty array, leaves this list as it is and sends no message.
    const auto* keptRecords = kept["records"].getArray();
    if (keptRecords == nullptr || keptRecords->isEmpty())
        return;
    records = *keptRecords;
    listedSite = kept["site"].toString();
    lastRowSent = -1;
    table.deselectAllRows();
    table.updateContent();
    repaint();
    send (events::listStateMessage (true));
}

void EventsComponent::addEvent (const juce::var& item)
{
    logPrintf ("addEvent %d %d", (int) item["utc"], (int) item["offset"]);
    // A full list drops the newcomer rather than its oldest row, so existing row numbers stay
    // valid.
    if (records.size() >= events::maximumListLength)
    {
        logPrintf ("EventsComponent: the list holds %d events, one more is not shown", records.size());
        return;
    }
    // Appending moves no row, so the selection and lastRowSent can stay. A single added event gets
    // timeline 0.
    const auto record = events::makeRecord (item, overlap, 0);
    listedSite = record["site_id"].toString();
    records.add (record);
    table.updateContent();
    repaint();
}

void EventsComponent::clearEvents()
{
    listedSite.clear();
    setEvents ({}, 0);
}

//==============================================================================
void EventsComponent::setWorking (bool on)
{
    // Set before applyHostVisibility, which reads it.
    working = on;
    setInterceptsMouseClicks (on, true);
    table.setInterceptsMouseClicks (on, true);
    table.setEnabled (on);
    applyHostVisibility();
}

void EventsComponent::applyHostVisibility()
{
    // With visibility false the host hides when working is on and comes back when it goes off, so
    // a hidden frame can still be found and arranged.
    host().setVisible (working ? visibility : true);
}

//==============================================================================
juce::String EventsComponent::cellText (int row, int columnId) const
{
    // With 3 records, rows 0 to 2 pass, while -1 and 3 give an empty text.
    if (! juce::isPositiveAndBelow (row, records.size()))
        return {};
    const auto& r = records.getReference (row);
    switch (columnId)
    {
        case 1:
            return events::dateCellText ((int) r["utc"], (int) r["offset"], formatDateForLocale());
        case 2:
            return events::cameraCellText (r);
        case 3:
            return r["alarmText"].toString();
        case 4:
            return events::videoCellText (r);
        default:
            return {};
    }
}

void EventsComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (row, records.size()))
        return;
    g.setFont (g.getCurrentFont().withHeight (12.0f));
    if (rowIsSelected)
    {
        g.fillAll (findColour (listHighlightColourId));
        g.setColour (findColour (selectedTextColourId));
    }
    else
        g.setColour (findColour (listTextColourId));
    // Leaves 2 pixels free on each side: in a column 90 wide the text runs from 2 to 88. Text that
    // does not fit ends in an ellipsis.
    g.drawText (cellText (row, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void EventsComponent::sendSelection (int row)
{
    if (! juce::isPositiveAndBelow (row, records.size()))
        return;
    // A void message means there is nothing to select. lastRowSent then keeps its old value, so a
    // failed choice is not taken for one that was sent.
    const auto message = events::eventSelectMessage (records.getReference (row));
    if (message.isVoid())
        logPrintf ("EventsComponent: event <%s> has no camera, nothing selected", records.getReference (row)["title"].toString().toRawUTF8());
    else
    {
        lastRowSent = row;
        send (message);
    }
}

void EventsComponent::cellClicked (int row, int, const juce::MouseEvent& e)
{
    // The right button is tested first, so opening the menu sends no selection.
    if (e.mods.isRightButtonDown())
    {
        showCellMenu();
        return;
    }
    // The second click of a double click on the event just chosen changes nothing: its replay
    // is on its way, and choosing it again would restart every camera's replay.
    if (e.getNumberOfClicks() > 1 && row == lastRowSent)
        return;
    // A single click on the row sent last still sends it again, as the test above needs more than
    // one click.
    sendSelection (row);
}

void EventsComponent::selectedRowsChanged (int lastRowSelected)
{
    // A change made with the mouse is sent by cellClicked; one click sends one message.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || lastRowSelected < 0)
        return;
    // Reached by keyboard moves and by selections made in code, which have no cellClicked to send
    // them.
    sendSelection (lastRowSelected);
}

void EventsComponent::backgroundClicked (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showBackgroundMenu();
}

void EventsComponent::showCellMenu()
{
    juce::PopupMenu menu;
    menu.addItem (copyToPlaylistId, "Copy to Playlist");
    // The menu returns at once and answers later, when the list may be gone; the safe pointer is
    // then null and the choice is dropped.
    juce::Component::SafePointer<EventsComponent> self (this);
    menu.showMenuAsync (menuAtPointer(), [self] (int result) {
        if (self != nullptr)
            self->handleMenuResult (result);
    });
}

void EventsComponent::showBackgroundMenu()
{
    juce::PopupMenu menu;
    menu.addItem (propertiesId, "Properties");
    juce::Component::SafePointer<EventsComponent> self (this);
    menu.showMenuAsync (menuAtPointer(), [self] (int result) {
        if (self != nullptr)
            self->handleMenuResult (result);
    });
}

void EventsComponent::handleMenuResult (int result)
{
    // A menu closed without a choice gives 0, which matches neither id, as they start at 1.
    if (result == copyToPlaylistId)
        copyToPlaylist();
    else if (result == propertiesId)
        showPropertiesDialog();
}

void EventsComponent::copyToPlaylist()
{
    // The set is ordered by row, so events go out in list order whatever the order of clicks: rows
    // 5 and then 2 are sent as 2, 5.
    const auto selected = table.getSelectedRows();
    juce::Array<juce::var> chosen;
    for (int i = 0; i < selected.size(); ++i)
        if (juce::isPositiveAndBelow (selected[i], records.size()))
            chosen.add (records.getReference (selected[i]));
    if (! chosen.isEmpty())
        send (events::copyToPlaylistMessage (chosen));
}

void EventsComponent::resized()
{
    table.setBounds (getLocalBounds());
}

//==============================================================================
const ControlPluginFrame::Kind EventsPluginComponent::kind { "EventsPluginComponent", "EventsPluginComponent", 14, 200, 100, 120, 120 };

EventsPluginComponent::EventsPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    group.setTextLabelPosition (juce::Justification::centred);
    // The group covers the whole frame, so it must let the mouse through to what lies beneath it.
    group.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (group);
    setContent (std::make_unique<EventsComponent> (this));
    // Has to follow setContent, because getEvents dereferences the content.
    getEvents().setWorking (isLocked());
}

void EventsPluginComponent::setLocked (bool shouldBeLocked)
{
    ControlPluginFrame::setLocked (shouldBeLocked);
    // getEvents must not be called without content, hence the check.
    if (getContent() != nullptr)
        getEvents().setWorking (shouldBeLocked);
}

void EventsPluginComponent::resized()
{
    ControlPluginFrame::resized();
    group.setBounds (getLocalBounds());
    // Keeps 10 free at the left, right and bottom and 20 at the top for the group's title. A frame
    // of 300 by 200 gives the list 280 by 170; a very small one gives 0 instead of a negative
    // size.
    if (auto* c = getContent())
        c->setBounds (10, 20, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 30));
}

// Answers whether the content should see the message. Layout control messages stop here, including
// those meant for another plugin.
bool EventsPluginComponent::passesToContent (const juce::var& message)
{
    const auto type = message["type"].toString();
    if (type == "usbTelemKbd")
        return false;
    if (type == "LayoutControl")
    {
        if (message["action"].toString() == "visibility" && message["plugin"].toString() == "EventsPlugin")
        {
            // Any state other than "toggle" is read as a bool, so a missing one hides the frame.
            // This changes the frame alone and not the list's stored visibility, which applies
            // again at the next setLocked.
            const auto state = message["state"];
            if (state.toString() == "toggle")
                setVisible (! isVisible());
            else
                setVisible ((bool) state);
        }
        return false;
    }
    return true;
}

void EventsPluginComponent::applySettings (const juce::var& settings)
{
    // The base class goes first so that the call below has the last word on whether the frame
    // shows.
    ControlPluginFrame::applySettings (settings);
    // Visibility decides only while the layout is locked; an unlocked frame stays in sight.
    if (! isLocked())
        setVisible (true);
}

//==============================================================================
EventsPropertyComponent::EventsPropertyComponent (const juce::String& name) : ContentToolsSection (name, "EventsPropertyComponent")
{
    // A list starts with working off, and this section has no layout lock to switch it on.
    content->setWorking (true);
}
