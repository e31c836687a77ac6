#pragma once
// The "Playlist Edit" dialog of one playlist entry: its start and end, picked from the times of
// the playlist's own entries or set in the calendar ("Edit"), and its overlap. Save ends the
// window with result 1; the opener then takes utc, duration and overlap into the entry.
#include "DialogKeys.h"
#include <juce_gui_basics/juce_gui_basics.h>

class PlaylistEditComponent : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    // entries: the playlist's array of entries; index: the entry edited.
    PlaylistEditComponent (const juce::var& entries, int index);
    ~PlaylistEditComponent() override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    // Completion of the calendar: a non-zero result puts the chosen time into the box that
    // asked for it, 0 shows the box's old time again.
    void calendarClosed (int result, int chosenTime);
    void applyCalendarTime (int chosenTime);
    void restoreTimeText();
    // What Save does, without ending the window.
    void save();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Results (seconds; utc in UTC).
    int utc = 0, duration = 0, overlap = 0;
    // Device local times.
    int offset = 0, start = 0, end = 0;

    juce::GroupComponent group { {}, "Entry Information" };
    juce::Label startLabel { {}, "Start:" }, endLabel { {}, "End:" }, overlapLabel { {}, "Overlap:" };
    juce::ComboBox startBox, endBox;
    juce::TextEditor overlapField;
    juce::TextButton saveButton { "Save" };

private:
    void openCalendar (int time);
    static int readBox (const juce::ComboBox& box, int fallback);

    juce::ComboBox* activeTimeBox = nullptr;

    DialogKeys keys { *this, [this] { saveButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistEditComponent)
};
