/*
 * Draws a download row's progress bar and turns a chosen time into label text. The cell's bar
 * reads the public progress value, while its text, when set, replaces the percentage. The time
 * functions keep no state: the calendar's completion formats the seconds and stores them on the
 * label.
 */
#include "DownloadTableCells.h"
#include <ctime>

ProgressColumnCustomComponent::ProgressColumnCustomComponent(juce::Component* owningDialog) : owner(owningDialog)
{
    // The bar keeps a reference to the member, so writing the value is enough to move it.
    progressBar = std::make_unique<juce::ProgressBar>(progress);
    addAndMakeVisible(progressBar.get());
}

ProgressColumnCustomComponent::~ProgressColumnCustomComponent()
{
    progressBar = nullptr;
}

void ProgressColumnCustomComponent::setText(const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    if (text.isEmpty())
        progressBar->setPercentageDisplay(true);
    else
        progressBar->setTextToDisplay(text);
    progressBar->repaint();
}

void ProgressColumnCustomComponent::resized()
{
    progressBar->setBounds(getLocalBounds().reduced(2));
}

juce::String timeLabelText(int64_t seconds)
{
    // English names whatever the locale: the labels are read back by nobody but the user.
    static const char* const days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const std::time_t t = (std::time_t) seconds;
    std::tm fields {};
    // Fails when the year does not fit the field, and the label text is then empty. 0 seconds
    // gives "Thu, 01 Jan 1970 00:00:00".
    if (gmtime_r(&t, &fields) == nullptr)
        return {};
    return juce::String::formatted("%s, %02d %s %04d %02d:%02d:%02d", days[fields.tm_wday], fields.tm_mday,
                                   months[fields.tm_mon], fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

void showSelectedTime(int result, juce::Label* label, int64_t chosen)
{
    if (result == 0 || label == nullptr)
        return;
    label->setComponentID(juce::String(chosen));
    label->setText(timeLabelText(chosen), juce::dontSendNotification);
}
