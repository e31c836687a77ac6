// The About box and the status strip painted into images.
#include "AboutComponent.h"
#include "StatusBarComponent.h"
#include "SchemesComponent.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <regex>

namespace
{
// The store is constructed with the fixture, before SetUp starts JUCE. As it is declared after
// framework, it is also destroyed first, while JUCE is still up.
struct Widgets : ::testing::Test
{
    void SetUp() override
    {
        // Skipping here leaves out the test body, but TearDown still runs, so it must cope with a
        // store that was never published.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // Must come before a test builds its components, since AboutComponent takes the renderer's
        // name from the global store.
        SysVarStoreVer2::setGlobalStore(&store);
    }
    void TearDown() override { SysVarStoreVer2::setGlobalStore(nullptr); }

    // Counts pixels of the image that differ from the colour.
    static int pixelsOtherThan(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        // The right and bottom edges are not included: { 20, 30, 260, 80 } covers x 20 to 279 and
        // y 30 to 109.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt(x, y).getPixelARGB().getNativeARGB() != colour.getPixelARGB().getNativeARGB())
                    ++n;
        return n;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    SysVarStoreVer2 store;
};
}

TEST_F(Widgets, AboutBoxShowsVersionRendererAndLogo)
{
    AboutComponent about;
    EXPECT_EQ(about.getWidth(), 300);
    EXPECT_EQ(about.getHeight(), 480);
    EXPECT_EQ(about.getRendererText(), "Opengl ") << "no renderer has reported yet";
    // Building the box has already created the variable, as empty text. That is why the line above
    // ends in a space.
    EXPECT_TRUE(store.getVariableNames().contains("OpenGL"));
    EXPECT_EQ(AboutComponent::versionLine(), "Version: 2.0.0 - build 067");
    EXPECT_TRUE(std::regex_match(AboutComponent::buildTimeLine().toStdString(),
                                 std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}")));

    store.setVariable("OpenGL", "4.5 (Core Profile) Mesa");
    // A second box is built so that its constructor meets the value already set.
    AboutComponent reported;
    EXPECT_EQ(reported.getRendererText(), "Opengl 4.5 (Core Profile) Mesa");

    // At scale 1 the image's pixels match the component's coordinates, so the areas below can be
    // given in component units.
    const auto image = reported.createComponentSnapshot(reported.getLocalBounds(), true, 1.0f);
    // Taken from the area that the last check expects to be empty.
    const auto background = image.getPixelAt(150, 300);
    // Only a minimum is asked for, so differences in font or smoothing do not matter.
    EXPECT_GT(pixelsOtherThan(image, { 20, 30, 260, 80 }, background), 500) << "the logo is drawn";
    EXPECT_GT(pixelsOtherThan(image, { 20, 100, 260, 100 }, background), 200) << "the five text lines";
    EXPECT_EQ(pixelsOtherThan(image, { 20, 220, 260, 240 }, background), 0) << "below the frame nothing is drawn";
}

TEST_F(Widgets, StatusBarPaintsItsTextCentred)
{
    StatusBarComponent bar;
    bar.setSize(300, 24);
    // Painted without text first, to get the background colour from the middle of the bar.
    const auto empty = bar.createComponentSnapshot(bar.getLocalBounds(), true, 1.0f);
    const auto background = empty.getPixelAt(150, 12);
    // Stays 10 pixels from the sides and 5 from the top and bottom, so the frame is not counted.
    EXPECT_EQ(pixelsOtherThan(empty, { 10, 5, 280, 14 }, background), 0) << "an empty text paints only background and frame";
    EXPECT_GT(pixelsOtherThan(empty, { 0, 0, 300, 3 }, background), 0) << "the frame";

    bar.setStatusText("Saved");
    EXPECT_EQ(bar.getStatusText(), "Saved");
    const auto shown = bar.createComponentSnapshot(bar.getLocalBounds(), true, 1.0f);
    // Covers x 120 to 179, around the centre at 150. The next check covers x 10 to 69, which
    // left-aligned text would reach.
    EXPECT_GT(pixelsOtherThan(shown, { 120, 4, 60, 16 }, background), 10) << "text in the middle";
    EXPECT_EQ(pixelsOtherThan(shown, { 10, 5, 60, 14 }, background), 0) << "nothing at the left end";
}

TEST_F(Widgets, SchemesWriteTheirColoursIntoTheDefaultLookAndFeel)
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    // Looks the colour up on every call, so the same lambda shows the effect of each scheme
    // change.
    auto colour = [&](int id) { return lf.findColour(id).getARGB(); };
    SchemesComponent schemes;
    // Creating the schemes also applies the first one, as the colours below show.
    schemes.createSchemes();
    ASSERT_EQ(schemes.getNumSchemes(), 3);
    EXPECT_EQ(schemes.getCurrentSchemeId(), "brackmoore-default");
    EXPECT_EQ(schemeIsDark, 0);
    EXPECT_EQ(colour(juce::Label::textColourId), 0xFF000000u);
    EXPECT_EQ(colour(juce::TextEditor::highlightColourId), 0xFFE6D8AD);
    // List boxes take colours 9 and 10, not the text editor's 4 and 0.
    EXPECT_EQ(colour(juce::ListBox::backgroundColourId), 0xFFD3D3D3);
    EXPECT_EQ(colour(juce::TextEditor::backgroundColourId), 0xFFFFFFFF);

    // Selects by index; 2 is the dark scheme, and schemeIsDark follows each change.
    schemes.selectScheme(2);
    EXPECT_EQ(colour(juce::ResizableWindow::backgroundColourId), 0xFF363232);
    EXPECT_EQ(colour(juce::Label::textColourId), 0xFFFFFFFF);
    EXPECT_EQ(schemeIsDark, 1);
    EXPECT_EQ(schemes.getLookAndFeel().findColour(0x1005816).getARGB(), 0xFF363232) << "the tab bar's own look and feel";

    schemes.selectSchemeById("brackmoore-light");
    EXPECT_EQ(colour(juce::ListBox::backgroundColourId), 0xFFF4F3F3);
    EXPECT_EQ(colour(juce::TextButton::textColourOffId), 0xFF101010);
    EXPECT_EQ(schemeIsDark, 0);

    // Changes a colour behind the scheme's back, to show whether the next call writes the colours
    // again.
    lf.setColour(juce::Label::textColourId, juce::Colours::red);
    // An unknown id keeps the current scheme but still applies it, so the red label goes back to
    // 0xFF101010.
    schemes.selectSchemeById("Dark");   // a display name, not an id
    EXPECT_EQ(schemes.getCurrentSchemeId(), "brackmoore-light");
    EXPECT_EQ(colour(juce::Label::textColourId), 0xFF101010) << "applied again";
    EXPECT_EQ(schemes.getSchemeName(2), "Dark");
    EXPECT_EQ(schemes.getSchemeId(1), "brackmoore-light");
}
