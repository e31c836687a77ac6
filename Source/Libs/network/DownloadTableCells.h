#pragma once
// Pieces the download and search dialogs share: the progress cell of their download tables and
// the completion of the calendar that writes the chosen time into the time label clicked.
#include <juce_gui_basics/juce_gui_basics.h>

// The cell of the event download table's progress column: a bar bound to `progress`.
class ProgressColumnCustomComponent : public juce::Component
{
public:
    explicit ProgressColumnCustomComponent(juce::Component* owningDialog = nullptr);
    ~ProgressColumnCustomComponent() override;
    void resized() override;

    double progress = 0.0;   // 0.0 to 1.0, set by the dialog each time it refreshes the cell
    juce::Component* owner;
    // What the bar says instead of its percentage (the row's outcome); empty for the percentage.
    void setText(const juce::String& text);
    juce::String getText() const { return text; }

private:
    std::unique_ptr<juce::ProgressBar> progressBar;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgressColumnCustomComponent)
};

// The same cell for the playlist download table.
class PlaylistProgressColumnCustomComponent : public ProgressColumnCustomComponent
{
public:
    using ProgressColumnCustomComponent::ProgressColumnCustomComponent;
};

// A time as the dialogs' time labels show it: "%a, %d %b %Y %H:%M:%S" in UTC.
juce::String timeLabelText(int64_t secondsSince1970);

// The calendar dialog's completion: a non-zero result puts the chosen time into the label
// (its component ID the seconds since 1970, its text the time in UTC); 0 changes nothing.
void showSelectedTime(int result, juce::Label* label, int64_t chosenSecondsSince1970);
