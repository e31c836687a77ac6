/*
 * Edits one playlist entry on its own copy of the values, so the array passed in stays as it was.
 * The constructor adds the offset to the stored UTC start to get device local time, and save takes
 * it off again. Picking "Edit" in a box opens the calendar, whose answer arrives later through
 * calendarClosed and goes to the box remembered in activeTimeBox. A chosen time is set as box text
 * with a notification, so it comes back through comboBoxChanged just like a picked item.
 */
#include "PlaylistEditComponent.h"
#include "CalendarComponent.h"
#include "DialogLook.h"
#include "PlaylistText.h"

#include <cstdlib>

namespace
{
int intOf (const juce::var& v)
{
    if (v.isString())
        return playlisttext::leadingInteger (v.toString());
    if (v.isDouble())
    {
        // The range is tested first because casting a double that does not fit an int is
        // undefined. NaN fails both comparisons and gives 0.
        const double d = (double) v;
        return d > -2147483649.0 && d < 2147483648.0 ? (int) d : 0;
    }
    return (int) v;
}
}

PlaylistEditComponent::PlaylistEditComponent (const juce::var& entries, int index)
{
    // The index must name an existing entry: juce::var does not offer a default for an array index
    // out of range.
    const auto entry = entries[index];
    utc = intOf (entry["utc"]);
    offset = intOf (entry["offset"]);
    // With utc 1000, offset 3600 and duration 60, start becomes 4600 and end 4660.
    start = utc + offset;
    duration = intOf (entry["duration"]);
    end = start + duration;
    overlap = std::abs (intOf (entry["overlap"]));

    for (auto* l : { &startLabel, &endLabel, &overlapLabel })
    {
        l->setFont (juce::Font (15.0f));
        l->setJustificationType (juce::Justification::centredRight);
        l->setEditable (false, false, false);
        addAndMakeVisible (*l);
    }
    addAndMakeVisible (group);
    group.toBack();
    const int n = entries.size();
    for (int i = 0; i < n; ++i)
    {
        // Added in 64 bits, as two large int values could overflow 32.
        const auto text = playlisttext::timeText ((juce::int64) intOf (entries[i]["utc"]) + intOf (entries[i]["offset"]));
        // Item ids start at 1 because a ComboBox uses 0 for "nothing selected".
        startBox.addItem (text, i + 1);
        endBox.addItem (text, i + 1);
    }
    if (n > 0)
    {
        const auto& last = entries[n - 1];
        // The end box has one more choice, the end of the last entry. With three entries "Edit" is
        // therefore item 4 in the start box and item 5 in the end box.
        endBox.addItem (playlisttext::timeText ((juce::int64) intOf (last["utc"]) + intOf (last["offset"]) + intOf (last["duration"])), n + 1);
    }
    startBox.addItem ("Edit", n + 1);
    endBox.addItem ("Edit", n + 2);
    for (auto* box : { &startBox, &endBox })
    {
        box->setEditableText (false);
        box->setTextWhenNothingSelected ("Edit");
        addAndMakeVisible (*box);
    }
    startBox.setText (playlisttext::timeText (start), juce::dontSendNotification);
    endBox.setText (playlisttext::timeText (end), juce::dontSendNotification);
    startBox.addListener (this);
    endBox.addListener (this);
    overlapField.setMultiLine (false);
    overlapField.setReturnKeyStartsNewLine (false);
    overlapField.setScrollbarsShown (true);
    overlapField.setCaretVisible (true);
    overlapField.setPopupMenuEnabled (true);
    overlapField.setText (juce::String (overlap), false);
    addAndMakeVisible (overlapField);
    saveButton.addListener (this);
    addAndMakeVisible (saveButton);
    setSize (380, 165);
}

PlaylistEditComponent::~PlaylistEditComponent() = default;

// Text that is no time, such as "Edit", gives the fallback, so the old value survives.
int PlaylistEditComponent::readBox (const juce::ComboBox& box, int fallback)
{
    const auto t = playlisttext::readTimeText (box.getText());
    return t ? (int) *t : fallback;
}

void PlaylistEditComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &startBox && box != &endBox)
        return;
    // Must be set before the calendar opens, since its answer does not say which box asked.
    activeTimeBox = box;
    if (box->getText() == "Edit")
    {
        // start and end stay unchanged here, which lets restoreTimeText bring the old text back
        // after a cancel.
        openCalendar (box == &startBox ? start : end);
        return;
    }
    if (box == &startBox)
        start = readBox (startBox, start);
    else
        end = readBox (endBox, end);
}

void PlaylistEditComponent::openCalendar (int time)
{
    // The calendar answers later, when this dialog may already be gone; the SafePointer is null
    // then.
    juce::Component::SafePointer<PlaylistEditComponent> self (this);
    CalendarComponent::launch (time, "Change Time & Date", *this, [self] (int result, CalendarComponent* chosen) {
        if (self != nullptr)
            self->calendarClosed (result, chosen != nullptr ? chosen->getTime() : 0);
    });
}

void PlaylistEditComponent::calendarClosed (int result, int chosenTime)
{
    if (result != 0)
        applyCalendarTime (chosenTime);
    else
        restoreTimeText();
}

void PlaylistEditComponent::applyCalendarTime (int chosenTime)
{
    if (activeTimeBox != &startBox && activeTimeBox != &endBox)
        return;
    // The notification leads to comboBoxChanged, which reads the text into start or end.
    activeTimeBox->setText (playlisttext::timeText (chosenTime), juce::sendNotificationAsync);
}

void PlaylistEditComponent::restoreTimeText()
{
    if (activeTimeBox == &startBox)
        startBox.setText (playlisttext::timeText (start), juce::dontSendNotification);
    else if (activeTimeBox == &endBox)
        endBox.setText (playlisttext::timeText (end), juce::dontSendNotification);
}

// Reads the boxes afresh, so a calendar time whose notification is still on its way is included.
void PlaylistEditComponent::save()
{
    start = readBox (startBox, start);
    utc = start - offset;
    end = readBox (endBox, end);
    // An end before the start keeps the old duration. With offset 3600, start moved to 4700 and
    // end left at 4660, utc becomes 1100 and duration stays 60.
    if (end >= start)
        duration = end - start;
    if (const auto typed = playlisttext::readOverlap (overlapField.getText()))
        overlap = *typed;
}

void PlaylistEditComponent::buttonClicked (juce::Button* b)
{
    if (b != &saveButton)
        return;
    // The results must be in place before the window ends, because the opener reads them on result
    // 1.
    save();
    dialoglook::endModal (*this, 1);
}

void PlaylistEditComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (findColour (juce::Label::textColourId));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f, 0.5f);
}

void PlaylistEditComponent::resized()
{
    // At 380 by 165 the rows start at y 32, 64 and 96, and the button covers y 141 to 161.
    group.setBounds (8, 8, juce::jmax (0, getWidth() - 16), 128);
    startLabel.setBounds (24, 32, 144, 24);
    startBox.setBounds (startLabel.getRight(), 32, 184, 24);
    endLabel.setBounds (24, startLabel.getBottom() + 8, 144, 24);
    endBox.setBounds (endLabel.getRight(), endLabel.getY(), 184, 24);
    overlapLabel.setBounds (24, endLabel.getBottom() + 8, 144, 24);
    overlapField.setBounds (overlapLabel.getRight(), overlapLabel.getY(), 184, 24);
    saveButton.setBounds ((getWidth() - 70) / 2, group.getBottom() + 15 - 10, 70, 20);
}
