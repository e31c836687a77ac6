#pragma once
// The console's modal date and time picker: a month grid under the month's name, month steps,
// hour/minute/second controls, "Ok" and "Cancel". Times are signed 32-bit seconds since
// 1970 UTC; the picker shows and edits their UTC calendar fields, no time zone applied.
#include "DialogLook.h"
#include <array>
#include <functional>

class CalendarComponent : public juce::Component, public juce::TableListBoxModel, public juce::Button::Listener
{
public:
    // 0 means now.
    explicit CalendarComponent(int time);
    ~CalendarComponent() override;

    int getTime() const { return time; }

    // The picker in a modal dialog of that title, centred on the opener, in the dialog colour;
    // closed gets the dialog's result and the picker (null once gone) before the window deletes it.
    static void launch(int time, const juce::String& title, juce::Component& opener,
                       std::function<void(int result, CalendarComponent* picker)> closed);

    static int dateToSeconds(int day, int year, const juce::String& monthAbbreviation, int hour, int minute, int second);
    static int monthFromAbbreviation(const juce::String& text);
    static int dayOfYear(int day, int monthIndex, int yearsSince1900);

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getNumRows() override { return 6; }
    void paintRowBackground(juce::Graphics&, int, int, int, bool) override {}
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;

    // What the grid shows (for its users and tests).
    int getShownMonth() const { return shownMonth; }
    int getShownYear() const { return shownYear; }
    int getChosenDay() const { return chosenDay; }
    int getSelectedCell() const { return selectedCell; }
    int getCell(int index) const { return index >= 0 && index < 43 ? dayCells[(size_t) index] : 0; }
    juce::String getHeaderText() const;

    juce::TextButton nextMonthButton { "+" }, previousMonthButton { "-" }, okButton { "Ok" }, cancelButton { "Cancel" };
    juce::Slider hourControl, minuteControl, secondControl;

private:
    void showMonth(int month, int year);
    static bool isLeapYear(int year);

    std::array<int, 43> dayCells {};
    int shownMonth = 1, shownYear = 1970, chosenDay = 1, firstWeekday = 0, selectedCell = 0;
    juce::TableListBox grid;
    int time = 0;
    juce::Time firstOfMonth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalendarComponent)
};
