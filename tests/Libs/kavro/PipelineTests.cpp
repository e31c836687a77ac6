#include "KavroTestSource.h"
#include <PictureHeader.h>
#include <TimedDecoder.h>
#include <VideoTextureInfo.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace kavrotest;

namespace
{
kavro::PictureHeader hdr (int format, int w, int h, int aspect1 = 0, int aspect2 = 0)
{
    kavro::PictureHeader x = kavro::makeClearedHeader();
    x.format = format;
    x.width = (uint16_t) w;
    x.height = (uint16_t) h;
    x.aspectWord1 = (uint16_t) aspect1;
    x.aspectWord2 = (uint16_t) aspect2;
    return x;
}

struct Frame
{
    Frame (int w, int h, int format, int yValue = 200)
    {
        f = av_frame_alloc();
        f->width = w;
        f->height = h;
        f->format = format;
        av_frame_get_buffer (f, 0);
        for (int y = 0; y < h; ++y)
            std::memset (f->data[0] + y * f->linesize[0], yValue, (size_t) w);
        for (int p = 1; p < 3 && f->data[p] != nullptr; ++p)
        {
            const int rows = (format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P) ? h : (h + 1) / 2;
            for (int y = 0; y < rows; ++y)
                std::memset (f->data[p] + y * f->linesize[p], p == 1 ? 60 : 190, (size_t) f->linesize[p]);
        }
    }
    ~Frame() { av_frame_free (&f); }
    AVFrame* f = nullptr;
};
}

TEST (KavroPipeline, FormatChangeDiscardsTheDecoders)
{
    struct Step
    {
        kavro::PictureHeader header;
        bool change;
    };
    KavroChannel c;
    const Step steps[] = {
        { hdr (0, 640, 480), true },              // from the cleared state (width differs)
        { hdr (1, 640, 480), false },             // JPEG 4:2:2 to 4:2:0 stays JPEG
        { hdr (2, 640, 480), true },              // JPEG to MPEG-4
        { hdr (5, 640, 480), false },
        { hdr (7, 640, 480), true },              // H.264 carried in MPEG-4 packets
        { hdr (8, 640, 480), false },
        { hdr (8, 320, 480), true },
        { hdr (8, 320, 480, 0x0101), true },      // aspect low byte
        { hdr (8, 320, 480, 0x0201), false },     // aspect high byte is not compared
        { hdr (9, 320, 480, 0x0201), true },      // into no class at all
        { hdr (12, 320, 480, 0x0201), false },
    };
    for (size_t i = 0; i < std::size (steps); ++i)
        EXPECT_EQ (channelpipeline::formatChanged (c, steps[i].header), steps[i].change) << "step " << i;

    LogCapture log;
    TestKavro k;
    k.checkFormatChange (0, hdr (1, 64, 48));
    EXPECT_EQ (log.count ("KavroObject::vid_change"), 1);
    EXPECT_EQ (log.count ("KavroObject::kill codec"), 0) << "no decoder yet";
    k.decodePicture (0, greyJpeg (64, 48).data(), (int) greyJpeg (64, 48).size(), 1, 0);
    ASSERT_NE (k.getChannel (0).codec, nullptr);
    k.checkFormatChange (0, hdr (0, 64, 48));
    EXPECT_NE (k.getChannel (0).codec, nullptr);
    k.checkFormatChange (0, hdr (2, 64, 48));
    EXPECT_EQ (log.count ("KavroObject::kill codec"), 1);
    EXPECT_EQ (k.getChannel (0).codec, nullptr);
}

TEST (KavroPipeline, BufferFollowsSizeAndClass)
{
    LogCapture log;
    TestKavro k;
    auto& c = k.getChannel (0);
    {
        Frame f (320, 240, AV_PIX_FMT_YUVJ420P);
        k.storePicture (0, f.f);
    }
    {
        Frame f (160, 120, AV_PIX_FMT_YUV420P);
        k.storePicture (0, f.f);
    }
    EXPECT_EQ (log.count ("New Image res (160x120)"), 1);
    {
        Frame f (160, 120, AV_PIX_FMT_YUV420P);
        k.storePicture (0, f.f);
    }
    EXPECT_EQ (log.count ("New Image res (160x120)"), 1) << "same size and class: buffer kept";
    EXPECT_EQ (c.pictureBuffer.size(), 160u * 120 * 3 / 2 + PaddedRows::readSlack);
    EXPECT_EQ (c.pixelClass, 1);

    {
        Frame f (160, 120, AV_PIX_FMT_YUVJ422P);
        k.storePicture (0, f.f);
    }
    EXPECT_EQ (c.pixelClass, 2);
    EXPECT_EQ (c.pictureBuffer.size(), 160u * 120 * 2 + PaddedRows::readSlack);
    EXPECT_EQ (c.pictureBuffer[160 * 120 + 80 * 119], 60) << "last U row of 4:2:2 is copied";

    // Grey pictures share the 4:2:0 layout; their chroma is neutral even after colour.
    k.decodePicture (0, greyJpeg (160, 120).data(), (int) greyJpeg (160, 120).size(), 1, 0);
    EXPECT_EQ (c.pixelClass, 1);
    for (size_t i = 160 * 120; i < c.pictureBuffer.size(); i += 97)
        ASSERT_EQ (c.pictureBuffer[i], 128);
    EXPECT_EQ (c.newPicture.load(), 1);
}

TEST (KavroPipeline, FisheyeFramingCentresAndCrops)
{
    TestKavro k;
    auto& c = k.getChannel (0);
    k.setFisheyeMode (1, 1);
    {
        Frame f (1920, 1080, AV_PIX_FMT_YUV420P);
        k.storePicture (0, f.f);
    }
    ASSERT_EQ (c.pictureWidth, 1920);
    ASSERT_EQ (c.pictureHeight, 1920);
    auto y = [&] (int row, int col) { return c.pictureBuffer[(size_t) row * 1920 + (size_t) col]; };
    EXPECT_EQ (y (419, 100), 0);
    EXPECT_EQ (y (420, 100), 200);
    EXPECT_EQ (y (1499, 1919), 200);
    EXPECT_EQ (y (1500, 100), 0);
    const size_t u0 = 1920u * 1920;
    EXPECT_EQ (c.pictureBuffer[u0 + 209 * 960], 128);
    EXPECT_EQ (c.pictureBuffer[u0 + 210 * 960], 60);
    EXPECT_EQ (c.fisheyeWidth.load(), 1024);
    EXPECT_EQ (c.fisheyeHeight.load(), 576);
    EXPECT_NE (c.fisheyeView, nullptr);

    // A lens ratio below 1 gives a square smaller than the picture: the copy is cropped
    // to the buffer (the sanitizer build catches any write outside it).
    TestKavro small;
    small.setFisheyeMode (1, 2);
    small.getChannel (0).lensRatio = 0.5f;
    Frame f (641, 361, AV_PIX_FMT_YUV420P);
    small.storePicture (0, f.f);
    EXPECT_EQ (small.getChannel (0).pictureWidth, 320);
    EXPECT_EQ (small.getChannel (0).pictureHeight, 320);
    EXPECT_EQ (small.getChannel (0).pictureBuffer[0], 200);
}

TEST (KavroPipeline, OddSizesStayInsideTheBuffer)
{
    TestKavro k;
    for (auto [w, h] : { std::pair { 65, 49 }, std::pair { 3, 3 } })
    {
        Frame f (w, h, AV_PIX_FMT_YUV420P);
        k.storePicture (0, f.f);
        EXPECT_EQ (k.getChannel (0).pictureWidth, w & ~1);
        EXPECT_EQ (k.getChannel (0).pictureHeight, h & ~1);
    }
    // A picture with nothing left after rounding to even keeps the last one.
    for (auto [w, h] : { std::pair { 1, 1 }, std::pair { 2, 1 } })
    {
        Frame f (w, h, AV_PIX_FMT_YUV420P);
        k.storePicture (0, f.f);
        EXPECT_EQ (k.getChannel (0).pictureWidth, 2);
    }
    // Formats outside the planar layouts are stored in the 4:2:0 layout with neutral chroma.
    Frame rgb (64, 48, AV_PIX_FMT_RGB24);
    k.storePicture (0, rgb.f);
    EXPECT_EQ (k.getChannel (0).pixelClass, 0);
    EXPECT_EQ (k.getChannel (0).pictureBuffer.size(), 64u * 48 * 3 / 2 + PaddedRows::readSlack);
    EXPECT_EQ (k.getTextureMode (1), 1);
}

TEST (KavroPipeline, JpegDeadlinePacesThePacketThread)
{
    LogCapture log;
    TestKavro k;
    auto& c = k.getChannel (0);
    Frame f (32, 32, AV_PIX_FMT_YUVJ420P);

    c.presentDeadline = (juce::uint32) juce::Time::currentTimeMillis() + 1500;
    auto start = juce::Time::getMillisecondCounterHiRes();
    k.storePicture (0, f.f);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 200.0);
    // The deadline is 1500 ms ahead when set; a loaded machine may take a few ms to get here.
    int drift = 0;
    for (const auto& line : log.lines())
        if (const auto at = line.find ("presentationMs drift detected ("); at != std::string::npos)
            drift = std::atoi (line.c_str() + at + std::strlen ("presentationMs drift detected ("));
    EXPECT_GT (drift, 1300);
    EXPECT_LE (drift, 1500);

    // The stream reader takes the rest after the delivery, outside its listener lock.
    c.presentDeadline = (juce::uint32) juce::Time::currentTimeMillis() + 300;
    start = juce::Time::getMillisecondCounterHiRes();
    k.storePicture (0, f.f);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 200.0);
    const int rest = k.takePacingDelayMs();
    EXPECT_GT (rest, 100);
    EXPECT_LE (rest, 300);
    EXPECT_EQ (k.takePacingDelayMs(), 0) << "taken once";

    // Without a stream reader (a multicast source) the thread that stored the picture rests.
    TestKavro m ("multicast");
    auto& mc = m.getChannel (0);
    mc.presentDeadline = (juce::uint32) juce::Time::currentTimeMillis() + 300;
    start = juce::Time::getMillisecondCounterHiRes();
    m.storePicture (0, f.f);
    const double waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (waited, 250.0);
    EXPECT_LT (waited, 700.0);
}

TEST (KavroPipeline, LivePacingResynchronisesAndSkipsBehindCongestion)
{
    LogCapture log;
    KavroChannel c;
    PipelineClock clock { 1'000'000'000'000 };
    channelpipeline::PacingInput key { 10, 0, 1000, 0, 0, 0 };
    channelpipeline::PacingInput p { 11, 0, 1000, 0, 0, 0 };

    auto step = [&] (channelpipeline::PacingInput in, juce::uint32 ms)
    {
        in.milliseconds = ms;
        in.time = 1000 + ms / 1000;
        channelpipeline::presentFrame (c, in, clock);
        c.prevMilliseconds = ms;
    };

    step (key, 40);
    EXPECT_EQ (log.count ("Iframe resync"), 1);
    EXPECT_EQ (c.presentationStart.load(), clock.now64);
    for (int i = 1; i <= 4; ++i)
        step (p, 40 + (juce::uint32) i * 40);
    EXPECT_EQ (c.pCount, 4);
    step (key, 240);
    EXPECT_EQ (c.gopLength, 4);
    EXPECT_EQ (c.pBudget, 4);
    EXPECT_EQ (log.count ("Iframe resync"), 1);

    // The wall clock runs 2 s ahead of the stream with a backlog: the rest of the group goes.
    clock.now64 += 2000;
    p.queuedBlocks = 20;
    step (p, 280);
    EXPECT_EQ (c.skipP, 1);
    EXPECT_TRUE (log.contains ("skip pframe"));
    step (key, 440);
    EXPECT_EQ (c.skipP, 0);
    EXPECT_EQ (log.count ("Iframe resync"), 2) << "a skipped group resynchronises";

    // An interval above 10 s is a gross error: the next key picture restarts both clocks.
    p.queuedBlocks = 0;
    step (key, 480);   // learn the group again
    step (p, 520);
    step (key, 560);
    step (p, 520 + 20000);
    EXPECT_TRUE (log.contains ("Gross Time Error"));
    clock.now64 += 5000;
    const auto before = log.count ("Iframe resync");
    step (key, 20600);
    EXPECT_EQ (log.count ("Iframe resync"), before + 1);
    EXPECT_EQ (c.presentationStart.load(), clock.now64);
    EXPECT_EQ (c.streamStart.load(), (juce::int64) (1000 + 20) * 1000 + 600);

    // A transport operation clears both starts: the next key picture resynchronises.
    channelpipeline::resetTiming (c);
    step (key, 20640);
    EXPECT_EQ (log.count ("Iframe resync"), before + 2);
}

TEST (KavroPipeline, UploadTakesTheNewestPictureWithoutWaiting)
{
    TestKavro k;
    auto& c = k.getChannel (0);
    k.updateTexturesAndData();
    auto* t = k.texture (0);
    ASSERT_NE (t, nullptr) << "every channel gets a texture object at the first update";

    {
        Frame f (64, 48, AV_PIX_FMT_YUVJ420P);
        k.storePicture (0, f.f);
    }
    c.widthAspect = 4;
    c.heightAspect = 3;

    // While the packet thread holds the channel lock the render thread skips the upload.
    std::atomic<bool> locked { false }, release { false };
    std::thread writer ([&] {
        const juce::ScopedLock sl (c.lock);
        locked = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! locked)
        std::this_thread::yield();
    EXPECT_TRUE (k.checkForNewFrames());
    EXPECT_EQ (t->uploads, 0);
    EXPECT_EQ (c.framesCounted.load(), 0);
    EXPECT_EQ (c.newPicture.load(), 1);
    release = true;
    writer.join();

    EXPECT_TRUE (k.checkForNewFrames());
    EXPECT_EQ (t->uploads, 1);
    EXPECT_EQ (t->uploaded.size(), 64u * 48 * 3 / 2) << "a 4:2:0 picture uploads 1.5 x H rows";
    EXPECT_EQ (k.getWidth (1), 64);
    EXPECT_EQ (k.getHeight (1), 48);
    EXPECT_EQ (k.getWidthAspect (1), 4);
    EXPECT_EQ (k.getTextureID (1), 7);
    EXPECT_FLOAT_EQ (k.getfullHeight (1), 48.0f / 72.0f);
    EXPECT_FALSE (k.checkForNewFrames()) << "nothing new";

    // A class-0 picture also lies in the 4:2:0 layout: the upload stays inside it.
    Frame rgb (64, 48, AV_PIX_FMT_RGB24);
    k.storePicture (0, rgb.f);
    k.checkForNewFrames();
    EXPECT_EQ (t->uploaded.size(), 64u * 48 * 3 / 2);

    // Selecting another camera gives up the texture's picture at the next update.
    k.selectCamera (2);
    k.updateTexturesAndData();
    EXPECT_EQ (t->releases, 1);
    EXPECT_EQ (k.getWidth (1), 0);

    // The render loop's check gives it up as well, before the new camera's first picture
    // and without a connection report.
    k.storePicture (0, rgb.f);
    k.checkForNewFrames();
    ASSERT_EQ (k.getWidth (1), 64);
    k.selectCamera (3);
    EXPECT_TRUE (k.checkForNewFrames());
    EXPECT_EQ (t->releases, 2);
    EXPECT_EQ (k.getWidth (1), 0);
    EXPECT_FALSE (k.checkForNewFrames());
}

TEST (KavroPipeline, ConnectionChangeAsksForOneUploadOnly)
{
    TestKavro k;
    k.updateTexturesAndData();
    EXPECT_FALSE (k.checkForNewFrames());
    k.onNetworkChangeEvent();
    EXPECT_TRUE (k.hasConnectionChanged());
    EXPECT_TRUE (k.checkForNewFrames());
    EXPECT_FALSE (k.checkForNewFrames()) << "the flag is consumed, not re-uploaded on every frame";
}

TEST (KavroPipeline, ReductionKeepsThePictureAtLeastAsLargeAsShown)
{
    struct Case
    {
        int w, h, shownW, shownH, reduction;
    };
    const Case cases[] = {
        { 1920, 1080, 480, 270, 4 },                    // a 1080p picture in a sixteenth of a 1080p view
        { 1920, 1080, 481, 270, 2 },                    // one pixel wider than a quarter
        { 640, 360, 320, 180, 2 },                      // a 360p picture in a 36-way segment
        { 640, 360, 640, 360, 1 },                      // shown at its size
        { 1920, 1080, 120, 68, 8 },                     // never more than 8
        { 1920, 1080, 0, 0, 1 },                        // not shown yet
        { 1920, 1080, KavroChannel::shownFull, KavroChannel::shownFull, 1 },   // zoomed into
        { 14, 14, 1, 1, 4 },                            // a tiny picture keeps two pixels a side
        { 3, 3, 1, 1, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (channelpipeline::reductionFor (c.w, c.h, c.shownW, c.shownH), c.reduction)
            << c.w << "x" << c.h << " shown " << c.shownW << "x" << c.shownH;
}

namespace
{
// A picture whose every pixel differs: luma from its position, chroma from its plane position.
struct PatternFrame : Frame
{
    PatternFrame (int w, int h, int format, bool bright = false) : Frame (w, h, format)
    {
        const int high = bright ? 0xf0 : 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[0][y * f->linesize[0] + x] = (uint8_t) (((x * 7 + y * 13) & 0xff) | high);
        const int rows = format == AV_PIX_FMT_YUV422P ? h : h / 2;
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < w / 2; ++x)
                    f->data[p][y * f->linesize[p] + x] = (uint8_t) (((x * 5 + y * 3 + p * 40) & 0xff) | high);
    }
    // The rounded mean of a block of a plane.
    int mean (int plane, int x0, int y0, int n) const
    {
        int total = 0;
        for (int y = y0; y < y0 + n; ++y)
            for (int x = x0; x < x0 + n; ++x)
                total += f->data[plane][y * f->linesize[plane] + x];
        return (total + n * n / 2) / (n * n);
    }
};
}

TEST (KavroPipeline, ASmallViewGetsTheMeanOfBlocksAndThePictureKeepsItsSize)
{
    for (const int format : { AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P })
    {
        SCOPED_TRACE (format == AV_PIX_FMT_YUV420P ? "4:2:0" : "4:2:2");
        TestKavro k;
        auto& c = k.getChannel (0);
        k.updateTexturesAndData();
        k.noteShownArea (1, 80, 45, false);   // a 320 x 180 picture a quarter as wide and high
        PatternFrame f (320, 180, format);
        k.storePicture (0, f.f);
        ASSERT_EQ (c.pictureWidth, 80);
        ASSERT_EQ (c.pictureHeight, 44) << "rounded down to even rows";
        const bool planes422 = format == AV_PIX_FMT_YUV422P;
        const size_t chroma = (size_t) 40 * (size_t) (planes422 ? 44 : 22);
        ASSERT_EQ (c.pictureBuffer.size(), (size_t) 80 * 44 + 2 * chroma + PaddedRows::readSlack);

        // The texture holds the reduced picture; the view still sees the picture's own size
        // (aspect, pointer positions), and the last two picture rows stay out of the draw.
        EXPECT_TRUE (k.checkForNewFrames());
        EXPECT_EQ (k.texture (0)->width, 80);
        EXPECT_EQ (k.getWidth (1), 320);
        EXPECT_EQ (k.getHeight (1), 180);
        EXPECT_FLOAT_EQ (k.getfullWidthProportion (1), 1.0f);
        const float rows = planes422 ? 88.0f : 66.0f;
        EXPECT_FLOAT_EQ (k.getfullHeight (1), 44.0f / rows);
        EXPECT_FLOAT_EQ (k.getfullHeightProportion (1), (44.0f - 0.5f) / rows);
    }
}

TEST (KavroPipeline, EveryReducedPixelIsTheRoundedMeanOfItsBlock)
{
    // Widths that leave a part of each row past the last whole run of sixteen columns, and
    // pictures bright enough that a block's sum nears its largest.
    struct Case
    {
        int w, h, factor, format;
        bool bright;
    };
    const Case cases[] = {
        { 330, 94, 2, AV_PIX_FMT_YUV420P, false },
        { 600, 200, 4, AV_PIX_FMT_YUV420P, false },
        { 1000, 400, 8, AV_PIX_FMT_YUV420P, false },
        { 1000, 400, 8, AV_PIX_FMT_YUV422P, true },
        { 604, 220, 4, AV_PIX_FMT_YUV422P, true },
        { 1920, 1080, 4, AV_PIX_FMT_YUV420P, true },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (testing::Message() << t.w << "x" << t.h << " by " << t.factor << (t.bright ? " bright" : ""));
        TestKavro k;
        auto& c = k.getChannel (0);
        k.updateTexturesAndData();
        k.noteShownArea (1, t.w / t.factor, t.h / t.factor, false);
        PatternFrame f (t.w, t.h, t.format, t.bright);
        k.storePicture (0, f.f);
        const int W = (t.w / t.factor) & ~1, H = (t.h / t.factor) & ~1;
        ASSERT_EQ (c.pictureWidth, W);
        ASSERT_EQ (c.pictureHeight, H);
        const int chromaH = t.format == AV_PIX_FMT_YUV422P ? H : H / 2;
        const juce::uint8* planes[] = { c.pictureBuffer.data(), c.pictureBuffer.data() + W * H,
                                        c.pictureBuffer.data() + W * H + W / 2 * chromaH };
        int wrong = 0;
        for (int p = 0; p < 3; ++p)
        {
            const int pw = p == 0 ? W : W / 2, ph = p == 0 ? H : chromaH;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    if (planes[p][y * pw + x] != f.mean (p, x * t.factor, y * t.factor, t.factor) && wrong++ < 5)
                        ADD_FAILURE() << "plane " << p << " at " << x << "," << y << ": " << (int) planes[p][y * pw + x]
                                      << " for " << f.mean (p, x * t.factor, y * t.factor, t.factor);
        }
        EXPECT_EQ (wrong, 0);
    }
}

TEST (KavroPipeline, AViewThatZoomsOrGrowsGetsTheWholePictureWithoutANewOne)
{
    TestKavro k;
    auto& c = k.getChannel (0);
    k.updateTexturesAndData();
    juce::uint32 now = 1000;
    channelpipeline::noteShownSize (c, 160, 90, false, now);
    PatternFrame f (640, 360, AV_PIX_FMT_YUV420P);
    k.storePicture (0, f.f);
    ASSERT_TRUE (k.checkForNewFrames());
    ASSERT_EQ (k.texture (0)->width, 160);
    EXPECT_FALSE (k.checkForNewFrames());

    // A second segment of the same camera, twice as large, in the same half second: the
    // larger one counts, and the picture held since is stored again for it.
    channelpipeline::noteShownSize (c, 320, 180, false, now += 100);
    EXPECT_TRUE (k.checkForNewFrames());
    EXPECT_EQ (k.texture (0)->width, 320);

    // Zoomed: the whole picture, at once, with its own pixels.
    channelpipeline::noteShownSize (c, 160, 90, true, now += 100);
    EXPECT_TRUE (k.checkForNewFrames());
    ASSERT_EQ (k.texture (0)->width, 640);
    EXPECT_FALSE (k.checkForNewFrames());
    EXPECT_EQ (k.texture (0)->uploaded[(size_t) 359 * 640 + 639], f.f->data[0][359 * f.f->linesize[0] + 639]);

    // Once nobody zooms or shows it larger for a second, new pictures go back to the small size.
    channelpipeline::noteShownSize (c, 160, 90, false, now += 600);
    k.storePicture (0, f.f);
    k.checkForNewFrames();
    EXPECT_EQ (k.texture (0)->width, 640) << "the zoomed half second still counts";
    channelpipeline::noteShownSize (c, 160, 90, false, now += 600);
    k.storePicture (0, f.f);
    k.checkForNewFrames();
    EXPECT_EQ (k.texture (0)->width, 160);
}

TEST (KavroPipeline, FisheyeThermalAndOtherFormatsAreStoredWhole)
{
    // The fisheye view and the thermal and smoke overlays work on the picture's own pixels.
    TestKavro fisheye;
    fisheye.setFisheyeMode (1, 1);
    fisheye.noteShownArea (1, 100, 100, false);
    Frame square (640, 640, AV_PIX_FMT_YUV420P);
    fisheye.storePicture (0, square.f);
    EXPECT_EQ (fisheye.getChannel (0).pictureWidth, 640);

    TestKavro thermal;
    thermal.getChannel (0).bitmaps.thermal.mode = 1;
    thermal.noteShownArea (1, 80, 45, false);
    Frame picture (320, 180, AV_PIX_FMT_YUV420P);
    thermal.storePicture (0, picture.f);
    EXPECT_EQ (thermal.getChannel (0).pictureWidth, 320);

    TestKavro rgb;
    rgb.noteShownArea (1, 16, 12, false);
    Frame other (64, 48, AV_PIX_FMT_RGB24);
    rgb.storePicture (0, other.f);
    EXPECT_EQ (rgb.getChannel (0).pictureWidth, 64);
}

namespace
{
// The planar programs' conversion (video-range BT.601), bytes to bytes.
std::array<int, 3> rgbOf (int y, int u, int v)
{
    const double ys = 1.1643 * (y / 255.0 - 0.0625), us = u / 255.0 - 0.5, vs = v / 255.0 - 0.5;
    auto toByte = [] (double c) { return (int) std::lround (std::clamp (c, 0.0, 1.0) * 255.0); };
    return { toByte (ys + 1.5958 * vs), toByte (ys - 0.39173 * us - 0.81290 * vs), toByte (ys + 2.017 * us) };
}
}

TEST (KavroPipeline, OnASoftwareRasteriserThePictureIsConvertedForTheSizeItIsShownAt)
{
    // What goes to the texture: BGRA at the size shown (the picture's own when shown larger),
    // or the planes where a view zooms, the shown size is unknown, or the GL draws in hardware.
    struct Case
    {
        const char* what;
        int w, h, format;
        int shownW, shownH;   // 0: never shown; -1: zoomed
        bool software;
        int convertedW, convertedH;   // 0: the planes
    };
    const Case cases[] = {
        { "a quarter as wide and high", 320, 180, AV_PIX_FMT_YUV420P, 80, 45, true, 80, 45 },
        { "a size the reduction does not reach", 320, 180, AV_PIX_FMT_YUV420P, 203, 117, true, 203, 117 },
        { "4:2:2 at its size", 64, 48, AV_PIX_FMT_YUV422P, 64, 48, true, 64, 48 },
        { "shown larger than it is", 320, 180, AV_PIX_FMT_YUV420P, 640, 360, true, 320, 180 },
        { "zoomed into", 320, 180, AV_PIX_FMT_YUV420P, -1, -1, true, 0, 0 },
        { "not shown yet", 320, 180, AV_PIX_FMT_YUV420P, 0, 0, true, 0, 0 },
        { "drawn in hardware", 320, 180, AV_PIX_FMT_YUV420P, 80, 45, false, 0, 0 },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.what);
        const SoftwareRasteriser software (t.software);
        TestKavro k;
        k.updateTexturesAndData();
        if (t.shownW != 0)
            k.noteShownArea (1, std::max (t.shownW, 1), std::max (t.shownH, 1), t.shownW < 0);
        Frame f (t.w, t.h, t.format);
        k.storePicture (0, f.f);
        ASSERT_TRUE (k.checkForNewFrames());
        auto* texture = k.texture (0);
        // The view keeps seeing the picture's own size whatever the texture holds.
        EXPECT_EQ (k.getWidth (1), t.w);
        EXPECT_EQ (k.getHeight (1), t.h);
        if (t.convertedW == 0)
        {
            EXPECT_NE (k.getTextureMode (1), videotexturemode::packed);
            EXPECT_TRUE (texture->shown.empty());
            EXPECT_FALSE (texture->uploaded.empty());
            int w = 0, h = 0;
            EXPECT_FALSE (k.getShownPictureSize (1, w, h));
            continue;
        }
        EXPECT_EQ (k.getTextureMode (1), videotexturemode::packed);
        int shownW = 0, shownH = 0;
        EXPECT_TRUE (k.getShownPictureSize (1, shownW, shownH));
        EXPECT_EQ (shownW, t.convertedW);
        EXPECT_EQ (shownH, t.convertedH);
        EXPECT_EQ (texture->width, t.convertedW);
        EXPECT_EQ (texture->height, t.convertedH);
        EXPECT_FLOAT_EQ (k.getfullWidthProportion (1), 1.0f);
        EXPECT_FLOAT_EQ (k.getfullHeightProportion (1), 1.0f) << "a converted picture is drawn whole";
        ASSERT_EQ (texture->shown.size(), (size_t) t.convertedW * (size_t) t.convertedH * 4);
        // The conversion centres chroma on 128 where the planar programs take 127.5: a level or two.
        const auto want = rgbOf (200, 60, 190);
        for (const size_t at : { (size_t) 0, texture->shown.size() / 2 & ~(size_t) 3, texture->shown.size() - 4 })
        {
            EXPECT_NEAR (texture->shown[at + 2], want[0], 4) << "red at byte " << at;
            EXPECT_NEAR (texture->shown[at + 1], want[1], 4) << "green at byte " << at;
            EXPECT_NEAR (texture->shown[at + 0], want[2], 4) << "blue at byte " << at;
            EXPECT_EQ (texture->shown[at + 3], 255) << "opaque";
        }
    }
}

TEST (KavroPipeline, AConvertedPictureIsStoredBottomRowFirstAndMadeAgainWhenTheViewGrows)
{
    const SoftwareRasteriser software (true);
    TestKavro k;
    k.updateTexturesAndData();
    k.noteShownArea (1, 64, 36, false);
    // Luma dark in the picture's top half, bright in its bottom half.
    Frame f (128, 72, AV_PIX_FMT_YUV420P);
    for (int y = 0; y < 72; ++y)
        std::memset (f.f->data[0] + y * f.f->linesize[0], y < 36 ? 40 : 220, 128);
    k.storePicture (0, f.f);
    ASSERT_TRUE (k.checkForNewFrames());
    auto* texture = k.texture (0);
    ASSERT_EQ (texture->width, 64);
    const auto first = texture->shown[1], last = texture->shown[texture->shown.size() - 3];
    EXPECT_GT (first, 180) << "the first row is the picture's bottom (bright)";
    EXPECT_LT (last, 80) << "the last row is the picture's top (dark)";

    // The view grows: the kept picture is converted again for it without a new one coming.
    const int uploads = texture->uploads;
    k.noteShownArea (1, 96, 54, false);
    k.updateTexturesAndData();
    EXPECT_EQ (texture->uploads, uploads + 1);
    EXPECT_EQ (texture->width, 96);
    EXPECT_EQ (texture->height, 54);
    int shownW = 0, shownH = 0;
    EXPECT_TRUE (k.getShownPictureSize (1, shownW, shownH));
    EXPECT_EQ (shownW, 96);
    EXPECT_EQ (shownH, 54);
    k.updateTexturesAndData();
    EXPECT_EQ (texture->uploads, uploads + 1) << "once converted for its size, it stays";

    // A view that zooms in gets the planes from the kept picture.
    k.noteShownArea (1, 96, 54, true);
    k.updateTexturesAndData();
    EXPECT_NE (k.getTextureMode (1), videotexturemode::packed);
    EXPECT_EQ (texture->width, 128);
}
