#include "CalendarComponent.h"
#include "Utilities.h"
#include <ctime>
#include <limits>

namespace
{
constexpr int monthLengths[26] = { 0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
                                   0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
constexpr uint16_t daysBefore[26] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365,
                                      0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366 };
const char* const abbreviations[12] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
const char* const headings[7] = { "S", "M", "T", "W", "T", "F", "S" };

// Days since 1970 of the given day of year, years counted from 1900, as the console counts them.
int secondsFrom(int yearsSince1900, int dayOfYear, int hour, int minute, int second)
{
    const int64_t y = yearsSince1900;
    const int64_t days = dayOfYear + 365 * y + (y - 69) / 4 - (y - 1) / 100 + (y + 299) / 400;
    const int64_t seconds = (((days - 25550) * 24 + hour) * 60 + minute) * 60 + second;
    // Years outside the 32-bit range of the openers' times are held to its ends.
    return (int) juce::jlimit<int64_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), seconds);
}

void setUpTimeControl(juce::Slider& s, int maximum)
{
    s.setRange(0.0, (double) maximum, 1.0);
    s.setSliderStyle(juce::Slider::IncDecButtons);
    s.setTextBoxStyle(juce::Slider::TextBoxAbove, false, 70, 20);
}
}

bool CalendarComponent::isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int CalendarComponent::monthFromAbbreviation(const juce::String& text)
{
    for (int i = 0; i < 12; ++i)
        if (text == abbreviations[i])
            return i;
    return 0;
}

int CalendarComponent::dayOfYear(int day, int monthIndex, int yearsSince1900)
{
    const int offset = isLeapYear(1900 + yearsSince1900) ? 13 : 0;
    return daysBefore[juce::jlimit(0, 11, monthIndex) + offset] + day - 1;
}

int CalendarComponent::dateToSeconds(int day, int year, const juce::String& monthAbbreviation, int hour, int minute, int second)
{
    const int y = year - 1900;
    return secondsFrom(y, dayOfYear(day, monthFromAbbreviation(monthAbbreviation), y), hour, minute, second);
}

void CalendarComponent::launch(int time, const juce::String& title, juce::Component& opener,
                               std::function<void(int result, CalendarComponent* picker)> closed)
{
    auto calendar = std::make_unique<CalendarComponent>(time);
    juce::Component::SafePointer<CalendarComponent> picker(calendar.get());
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = dialoglook::dialogBackground(opener);
    options.content.setOwned(calendar.release());
    options.componentToCentreAround = &opener;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([picker, closed](int result) {
        if (closed)
            closed(result, picker.getComponent());
    }));
}

CalendarComponent::CalendarComponent(int initialTime)
{
    previousMonthButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    nextMonthButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    for (auto* b : { &previousMonthButton, &nextMonthButton, &okButton, &cancelButton })
    {
        b->addListener(this);
        addAndMakeVisible(b);
    }
    setUpTimeControl(hourControl, 23);
    setUpTimeControl(minuteControl, 59);
    setUpTimeControl(secondControl, 59);
    for (auto* s : { &hourControl, &minuteControl, &secondControl })
        addAndMakeVisible(s);

    grid.setModel(this);
    grid.setOutlineThickness(0);
    grid.setMultipleSelectionEnabled(false);
    for (int c = 1; c <= 7; ++c)
        grid.getHeader().addColumn(headings[c - 1], c, 30, 30, 30,
                                   juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable
                                       | juce::TableHeaderComponent::appearsOnColumnMenu);
    addAndMakeVisible(grid);
    setSize(210, 250);

    time = initialTime != 0 ? initialTime : getLocalTimeFields();
    const std::time_t t = (std::time_t) time;
    std::tm fields {};
    gmtime_r(&t, &fields);
    showMonth(fields.tm_mon + 1, fields.tm_year + 1900);
    hourControl.setValue(fields.tm_hour, juce::sendNotificationAsync);
    minuteControl.setValue(fields.tm_min, juce::sendNotificationAsync);
    secondControl.setValue(fields.tm_sec, juce::sendNotificationAsync);
    for (int i = 0; i < 43; ++i)
        if (dayCells[(size_t) i] == fields.tm_mday)
        {
            selectedCell = i;
            chosenDay = fields.tm_mday;
        }
}

CalendarComponent::~CalendarComponent()
{
    grid.setModel(nullptr);
}

void CalendarComponent::showMonth(int month, int year)
{
    shownMonth = month;
    shownYear = year;
    selectedCell = 0;
    const int a = (14 - month) / 12;
    const int y2 = year - a;
    const int m2 = month + 12 * a - 2;
    firstWeekday = ((1 + y2 + y2 / 4 - y2 / 100 + y2 / 400 + (31 * m2) / 12) % 7 + 7) % 7;
    const int length = monthLengths[month + (isLeapYear(year) ? 13 : 0)];
    dayCells.fill(0);
    for (int k = 1; k <= length; ++k)
        dayCells[(size_t) (firstWeekday + k)] = k;
    grid.updateContent();
    repaint();
}

juce::String CalendarComponent::getHeaderText() const
{
    return juce::Time::getMonthName(((shownMonth - 1) % 12 + 12) % 12, false) + " " + juce::String(shownYear);
}

void CalendarComponent::paint(juce::Graphics& g)
{
    firstOfMonth = juce::Time(shownYear, shownMonth - 1, 1, 0, 0, 0, 0, true);
    const auto& lf = getLookAndFeel();
    g.fillAll(lf.isColourSpecified(dialoglook::dialogBackgroundColourId) ? findColour(dialoglook::dialogBackgroundColourId)
                                                                        : findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(findColour(juce::Label::textColourId));
    g.setFont(14.0f);
    const int W = getWidth(), H = getHeight();
    const int x = juce::jmin(W, 30);
    g.drawText(juce::Time::getMonthName(firstOfMonth.getMonth() % 12, false) + " " + juce::String(shownYear), x, 0,
               (W - x) - juce::jmin(W - x, 30), juce::jmin(H, 20), juce::Justification::centred, true);
}

void CalendarComponent::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool)
{
    const int i = row * 7 + column;
    const int selectionId = 0x1002830;
    g.fillAll(i == selectedCell ? (getLookAndFeel().isColourSpecified(selectionId) ? findColour(selectionId) : juce::Colours::lightblue)
                                : findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(findColour(juce::Label::textColourId));
    const int day = getCell(i);
    g.drawText(day != 0 ? juce::String(day) : juce::String(), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void CalendarComponent::cellClicked(int row, int column, const juce::MouseEvent&)
{
    const int i = row * 7 + column;
    if (getCell(i) == 0)
        return;
    selectedCell = i;
    chosenDay = getCell(i);
    grid.repaint();
    repaint();
}

void CalendarComponent::buttonClicked(juce::Button* button)
{
    if (button == &previousMonthButton)
        shownMonth == 1 ? showMonth(12, shownYear - 1) : showMonth(shownMonth - 1, shownYear);
    else if (button == &nextMonthButton)
        shownMonth == 12 ? showMonth(1, shownYear + 1) : showMonth(shownMonth + 1, shownYear);
    else if (button == &okButton)
    {
        const int y = shownYear - 1900;
        time = secondsFrom(y, dayOfYear(chosenDay, shownMonth - 1, y), (int) hourControl.getValue(), (int) minuteControl.getValue(),
                           (int) secondControl.getValue());
        if (auto* parent = getParentComponent())
            parent->exitModalState(1);
    }
    else if (button == &cancelButton)
    {
        if (auto* parent = getParentComponent())
            parent->exitModalState(0);
    }
}

void CalendarComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    previousMonthButton.setBounds(0, 0, 30, 20);
    nextMonthButton.setBounds(W - 30, 0, 30, 20);
    grid.setBounds(0, 20, W, H - 90);
    const int s = juce::jmax(H - 20, 0);
    const int y = s - juce::jmin(s, 60) + 10;
    hourControl.setBounds(0, y, 70, 40);
    minuteControl.setBounds(70, y, 70, 40);
    secondControl.setBounds(140, y, 70, 40);
    const int t = juce::jmax(H - 20, 0);
    const int okX = juce::jmax(W - 20, 0) / 2 - 60, buttonsY = t - juce::jmin(t, 20) + 15;
    okButton.setBounds(okX, buttonsY, 70, 20);
    cancelButton.setBounds(okX + 70, buttonsY, 70, 20);
}
