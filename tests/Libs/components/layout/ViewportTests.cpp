#include "LayoutTestSupport.h"
#include "ViewportComponent.h"

namespace
{
struct Snapshot : GuiTest
{
};
} // namespace

// The context hands over a frame with its width and height rounded down to even numbers and
// its rows from the bottom: a 641 x 481 view arrives as 640 x 480, the bottom row first.
TEST_F(Snapshot, AReadBackFrameIsWrittenUprightAsAJpegOfItsSize)
{
    const juce::Rectangle<int> area(640 & ~1, 481 & ~1);
    std::unique_ptr<juce::uint8[]> pixels(new juce::uint8[(size_t) area.getWidth() * (size_t) area.getHeight() * 4]);
    auto* p = reinterpret_cast<juce::uint32*>(pixels.get());
    for (int k = 0; k < area.getHeight(); ++k)
        for (int x = 0; x < area.getWidth(); ++x)
            // Bottom half red, top half blue on screen; alpha left at 0 as a driver may.
            p[(size_t) k * (size_t) area.getWidth() + (size_t) x] = k < area.getHeight() / 2 ? 0x00ff0000u : 0x000000ffu;

    ViewportComponent viewport(1);
    auto& renderer = viewport.getRenderer();
    const auto file = juce::File((dir / "snap.jpg").string());
    file.replaceWithText("an older file of that name");
    renderer.setFileName(file.getFullPathName());
    renderer.requestSnapshot();
    EXPECT_FALSE(renderer.saveSnapshot(pixels, area)) << "the caller keeps and frees the pixels";
    EXPECT_NE(pixels, nullptr);
    EXPECT_FALSE(renderer.isSnapshotRequested()) << "one frame, one snapshot";

    const auto image = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 640);
    EXPECT_EQ(image.getHeight(), 480);
    const auto topColour = image.getPixelAt(320, 10), bottomColour = image.getPixelAt(320, 470);
    EXPECT_GT(topColour.getBlue(), 200);
    EXPECT_LT(topColour.getRed(), 60);
    EXPECT_GT(bottomColour.getRed(), 200);
    EXPECT_LT(bottomColour.getBlue(), 60);
}

TEST_F(Snapshot, CaptureFileNamesOtherThanMp4OrAviAreRefused)
{
    ViewportComponent viewport(1);
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = { { "/tmp/x.mp4", true }, { "/tmp/x.avi", true }, { "/tmp/x.mkv", false }, { "", false } };
    for (const auto& c : cases)
    {
        viewport.getRenderer().captureActive = false;
        viewport.getRenderer().setFileName(c.name);
        EXPECT_EQ(viewport.setCaptureState(true, 1), c.accepted) << c.name;
        EXPECT_EQ(viewport.getCaptureMode(), c.accepted ? 1 : 0) << c.name;
        viewport.setCaptureMode(0);
    }
    // While a capture runs an ".avi" start is refused; a stop only clears the request.
    viewport.getRenderer().setFileName("/tmp/y.avi");
    viewport.getRenderer().captureActive = true;
    EXPECT_FALSE(viewport.setCaptureState(true, 1));
    EXPECT_TRUE(viewport.setCaptureState(false, 2));
    EXPECT_EQ(viewport.getCaptureMode(), 2);
    EXPECT_EQ(viewport.getRenderer().getFileName(), "");
}
