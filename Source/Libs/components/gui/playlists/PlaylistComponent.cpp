/*
 * Shows the clips held by a playlist model in a table and passes the user's choices on to that
 * model. The model owns the entries, the overlap and the capture and playing flags, and sends its
 * messages through a function given to it at construction. Clicks and keyboard moves end in
 * sendPlaylistSelect, while the menus lead to removal, an edit dialog or the properties. The table
 * starts disabled, so whoever hosts the list has to call setChildClicksEnabled: the frame does so
 * with its lock state, the tools section with true.
 */
#include "PlaylistComponent.h"
#include "Logging.h"
#include "PlaylistEditComponent.h"
#include "PlaylistText.h"
#include "Utilities.h"

namespace
{
// Looked up with findColour at every paint, so the list holds no colours of its own that could go
// stale.
constexpr int listTextColourId = 0x1002820;
constexpr int listHighlightColourId = 0x1002830;
constexpr int selectedTextColourId = 0x1002840;
}

//==============================================================================
PlistEditComponent::PlistEditComponent()
{
    addAndMakeVisible (group);
    overlapLabel.setFont (juce::Font (15.0f, juce::Font::plain));
    overlapLabel.setJustificationType (juce::Justification::centredRight);
    overlapLabel.setEditable (false, false, false);
    addAndMakeVisible (overlapLabel);
    overlapField.setMultiLine (false);
    overlapField.setReturnKeyStartsNewLine (false);
    overlapField.setScrollbarsShown (true);
    overlapField.setCaretVisible (true);
    overlapField.setPopupMenuEnabled (true);
    // Shows the initial overlap until loadSettings replaces it; false keeps the change from being
    // reported to listeners.
    overlapField.setText (juce::String (overlap), false);
    addAndMakeVisible (overlapField);
    setSize (380, 70);
}

PlistEditComponent::~PlistEditComponent() = default;

void PlistEditComponent::loadSettings (PluginEditComponent& dialog)
{
    // The number is kept in overlap as well as shown, but saveSettings reads the field alone, so
    // an edit does not flow back into overlap.
    overlap = (int) dialog.getComponentProperty ("overlap");
    overlapField.setText (juce::String (overlap), false);
}

void PlistEditComponent::saveSettings (PluginEditComponent& dialog)
{
    // Goes out as text, which is why PlaylistComponent::setProperty has a branch for strings.
    dialog.setComponentProperty ("overlap", overlapField.getText());
}

void PlistEditComponent::resized()
{
    group.setBounds (getLocalBounds());
    overlapLabel.setBounds (16, group.getY() + 24, 144, 24);
    // Starts where the label ends, at 16 plus 144, so x is 160.
    overlapField.setBounds (overlapLabel.getRight(), 24, 184, 24);
}

//==============================================================================
PlaylistComponent::PlaylistComponent (GuiPluginComponents* hostFrame)
    : ControlContent (hostFrame, "PlaylistComponent"), model ([this] (const juce::var& m) { send (m); }, this)
{
    // The function given to the model captures this object. That holds because the model is a
    // member and cannot outlive it.
    table.setName ({});
    table.setModel (this);
    table.setOutlineThickness (0);
    // One row at a time, so the Adjust and Remove entries of the menu have a single target.
    table.setMultipleSelectionEnabled (false);
    table.setRowHeight (15);
    auto& header = table.getHeader();
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable | juce::TableHeaderComponent::draggable
                      | juce::TableHeaderComponent::appearsOnColumnMenu;
    // The ids 1 to 3 are the cases of cellText, so a dragged column keeps its text. Without the
    // sortable flag the rows stay in the model's order.
    header.addColumn ("Date", 1, 100, 5, 140, flags);
    header.addColumn ("Camera", 2, 80, 5, 120, flags);
    header.addColumn ("Details", 3, 120, 5, 200, flags);
    header.setStretchToFitActive (true);
    addAndMakeVisible (table);
    table.setEnabled (false);
    editPage = std::make_unique<PlistEditComponent>();
}

PlaylistComponent::~PlaylistComponent()
{
    // Both links are cut while this object is still whole: the model lets go of the table, and the
    // table of this object as its source of rows.
    model.setTable (nullptr);
    table.setModel (nullptr);
}

void PlaylistComponent::loadSettings (const juce::var& s)
{
    // Settings without an overlap leave the model's present value alone.
    ControlContent::loadSettings (s);
    if (s.hasProperty ("overlap"))
        model.overlap = (int) s["overlap"];
}

juce::var PlaylistComponent::saveSettings()
{
    auto out = ControlContent::saveSettings();
    // The overlap is added to the object the base class made; an answer that is not an object
    // passes through unchanged.
    if (auto* o = out.getDynamicObject())
        o->setProperty ("overlap", model.overlap);
    return out;
}

juce::var PlaylistComponent::getProperty (const juce::String& name)
{
    if (name == "overlap")
        return model.overlap;
    return ControlContent::getProperty (name);
}

void PlaylistComponent::setProperty (const juce::String& name, const juce::var& value)
{
    if (name == "overlap")
    {
        // Text, as the edit page sends it, goes through leadingInteger; other values are converted
        // by the var itself. The return keeps the base class from seeing this property.
        model.overlap = value.isString() ? playlisttext::leadingInteger (value.toString()) : (int) value;
        return;
    }
    // Comes before the opacity step because that reads settings.opacity after the base class has
    // handled the new value.
    ControlContent::setProperty (name, value);
    // Once, on the frame (as a layout load does): the content at full opacity inside it, or the
    // two would multiply.
    if (name == "Opaqueness" && frame != nullptr)
    {
        setAlpha (1.0f);
        frame->setAlpha ((float) settings.opacity);
    }
}

// Switches the clicks on the list and on its table together with the table's enabled state; true
// means that the list can be used.
void PlaylistComponent::setChildClicksEnabled (bool locked)
{
    setInterceptsMouseClicks (locked, true);
    table.setInterceptsMouseClicks (locked, true);
    table.setEnabled (locked);
}

void PlaylistComponent::refresh()
{
    // updateContent picks up a changed number of rows; the repaint also covers entries whose text
    // changed while their number did not.
    table.updateContent();
    table.repaint();
}

//==============================================================================
juce::String PlaylistComponent::cellText (int row, int columnId) const
{
    const auto clip = model.getEntry (row);
    // A void entry gives an empty text before any field is read.
    if (clip.isVoid())
        return {};
    switch (columnId)
    {
        case 1:
            return playlisttext::dateCell ((int) clip["utc"], (int) clip["offset"], formatDateForLocale());
        case 2:
            return playlisttext::cameraCell (clip);
        case 3:
            return clip["details"].toString();
        default:
            return {};
    }
}

void PlaylistComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected)
{
    g.setFont (g.getCurrentFont().withHeight (12.0f));
    if (rowIsSelected)
    {
        g.fillAll (findColour (listHighlightColourId));
        g.setColour (findColour (selectedTextColourId));
    }
    else
        g.setColour (findColour (listTextColourId));
    // Tested after the background is filled: with 3 entries, row 3 may get the highlight but no
    // text.
    if (row >= model.size())
        return;
    g.drawText (cellText (row, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void PlaylistComponent::cellClicked (int row, int, const juce::MouseEvent& e)
{
    // Comes before the capture test, so the menu still opens while captureOn is set, whereas a
    // left click then does nothing.
    if (e.mods.isRightButtonDown())
    {
        showEntryMenu();
        return;
    }
    if (model.captureOn)
        return;
    // Cleared before the selection is sent, so the model is no longer marked as playing when
    // sendPlaylistSelect runs.
    model.playing = false;
    model.sendPlaylistSelect (row);
}

void PlaylistComponent::selectedRowsChanged (int lastRowSelected)
{
    // A mouse selection is left to cellClicked, or one click would send twice. Row -1 means that
    // nothing is selected any more. Unlike a click, a change that passes this test leaves
    // model.playing as it is.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || model.captureOn || lastRowSelected == -1)
        return;
    model.sendPlaylistSelect (lastRowSelected);
}

void PlaylistComponent::backgroundClicked (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showBackgroundMenu();
}

void PlaylistComponent::showEntryMenu()
{
    juce::PopupMenu menu;
    menu.addItem (adjustId, "Adjust");
    menu.addItem (removeId, "Remove");
    // The choice arrives after this method has returned, and the list may be deleted by then; the
    // safe pointer turns that case into no action.
    juce::Component::SafePointer<PlaylistComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [self] (int result) {
        if (self != nullptr)
            self->handleMenuResult (result);
    });
}

void PlaylistComponent::showBackgroundMenu()
{
    juce::PopupMenu menu;
    menu.addItem (propertiesId, "Properties");
    juce::Component::SafePointer<PlaylistComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [self] (int result) {
        if (self != nullptr)
            self->handleMenuResult (result);
    });
}

void PlaylistComponent::handleMenuResult (int id)
{
    // Closing the menu without a choice gives 0 and should match no id here.
    if (id == removeId)
        removeSelected();
    else if (id == adjustId)
        showEditDialog();
    else if (id == propertiesId)
        showPropertiesDialog();
}

void PlaylistComponent::removeSelected()
{
    const int row = firstSelectedRow();
    // The pointer leads into the model's own array, so the removal below changes the playlist
    // itself. The entries after the row move up by one: with row 1 removed, the former row 2
    // becomes row 1.
    auto* list = model.getList().getArray();
    if (list == nullptr || list->isEmpty() || row < 0 || row >= list->size())
        return;
    list->remove (row);
    // If the last row was selected and removed, the table drops that selection and reports -1,
    // which selectedRowsChanged ignores.
    refresh();
}

void PlaylistComponent::showEditDialog()
{
    const int row = firstSelectedRow();
    if (row < 0 || row >= model.size())
        return;
    auto editor = std::make_unique<PlaylistEditComponent> (model.getList(), row);
    // Kept for the callback, because release below gives the editor to the dialog window and
    // leaves the unique_ptr empty.
    auto* edited = editor.get();
    editor->setAlwaysOnTop (true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Playlist Edit";
    options.dialogBackgroundColour = findColour (juce::ResizableWindow::backgroundColourId);
    options.content.setOwned (editor.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    // The dialog runs on after this method returns, so both the list and the editor are watched
    // and the edit is dropped if either has gone.
    juce::Component::SafePointer<PlaylistComponent> self (this);
    juce::Component::SafePointer<PlaylistEditComponent> result (edited);
    // Runs when the dialog's modal state ends. Closing the window gives code 0 and leaves the
    // entry alone; another code applies the values read from the editor.
    juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::create ([self, result] (int code) {
        if (code != 0 && self != nullptr && result != nullptr)
            self->model.applyEntryEdit (result->utc, result->duration, result->overlap);
    }));
}

//==============================================================================
const ControlPluginFrame::Kind PlaylistPluginComponent::kind { "PlaylistPluginComponent", "PlaylistPluginComponent", 15, 200, 100, 120, 120 };

PlaylistPluginComponent::PlaylistPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    group.setTextLabelPosition (juce::Justification::centred);
    // The group spans the whole frame, so it must not catch the mouse in place of what lies
    // beneath.
    group.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (group);
    setContent (std::make_unique<PlaylistComponent> (this));
    // Needs the content set just above, since the list is reached through it.
    getPlaylist().setChildClicksEnabled (isLocked());
}

void PlaylistPluginComponent::setLocked (bool shouldBeLocked)
{
    ControlPluginFrame::setLocked (shouldBeLocked);
    // The base class has taken over the new state by now; without content there is no list to
    // switch.
    if (getContent() != nullptr)
        getPlaylist().setChildClicksEnabled (shouldBeLocked);
}

void PlaylistPluginComponent::resized()
{
    ControlPluginFrame::resized();
    group.setBounds (getLocalBounds());
    // The top inset m shrinks with the frame so that h - m cannot fall below 0. At a height of
    // 200, h is 180 and m is 10, which puts the list at y 20 with a height of 170; at 24, h and m
    // are both 4 and the height is 0.
    const int w = juce::jmax (0, getWidth() - 20), h = juce::jmax (0, getHeight() - 20), m = juce::jmin (10, h);
    if (auto* c = getContent())
        c->setBounds (10, 10 + m, w, h - m);
}

void PlaylistPluginComponent::mouseDown (const juce::MouseEvent& e)
{
    logPrintf ("PlaylistPluginComponent mouseDown");
    ControlPluginFrame::mouseDown (e);
}

//==============================================================================
PlaylistPropertyComponent::PlaylistPropertyComponent (const juce::String& name) : ContentToolsSection (name, "PlaylistPropertyComponent")
{
    // The table was made disabled, and a section has no layout lock that would enable it later.
    content->setChildClicksEnabled (true);
}
