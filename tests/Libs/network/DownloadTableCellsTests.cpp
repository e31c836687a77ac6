// The download tables' progress cell and the calendar's completion on a time label.
#include "DownloadTableCells.h"
#include <gtest/gtest.h>

TEST(DownloadTableCells, ProgressBarIsInsetAndTimeLabelsTakeTheChosenTime)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (CI runs Xvfb)";
    // The framework is started before the component and label are made, and being declared first
    // it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI framework;
    PlaylistProgressColumnCustomComponent cell;
    cell.setSize(100, 20);
    ASSERT_EQ(cell.getNumChildComponents(), 1);
    // The bar keeps 2 pixels free on each side: 100 x 20 becomes 96 x 16 at (2, 2).
    EXPECT_EQ(cell.getChildComponent(0)->getBounds(), juce::Rectangle<int>(2, 2, 96, 16));
    EXPECT_EQ(cell.progress, 0.0);

    juce::Label label;
    label.setText("unchanged", juce::dontSendNotification);
    label.setComponentID("7");
    // A result of 0 means cancelled, so neither the text nor the component ID may change, although
    // a valid time is passed along.
    showSelectedTime(0, &label, 1609502400);
    EXPECT_EQ(label.getText(), "unchanged") << "a cancelled calendar changes nothing";
    EXPECT_EQ(label.getComponentID(), "7");
    showSelectedTime(1, &label, 1609502400);   // 1 January 2021, 12:00:00 UTC
    // The ID holds the chosen time as plain seconds, next to the readable text.
    EXPECT_EQ(label.getComponentID(), "1609502400");
    EXPECT_EQ(label.getText(), "Fri, 01 Jan 2021 12:00:00");
    showSelectedTime(1, nullptr, 0);   // the label has gone meanwhile
    EXPECT_EQ(timeLabelText(0), "Thu, 01 Jan 1970 00:00:00");
}
