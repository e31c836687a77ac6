// libswscale's vector code writes whole blocks past the end of a row and reads past the end of
// a plane, and neither ASan nor valgrind sees it: the tile's converter is checked with guard
// bytes around its output and a page nothing may read after its input.
#include <ChannelPicture.h>
#include <GuardedMemory.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

using testsupport::GuardedBuffer;

namespace
{
// A tight picture of w × h of the class, its planes one after the other from `bytes` (which
// must hold them), as the stored planes are.
DecodedPicture tightPicture (const juce::uint8* bytes, int w, int h, bool planes422)
{
    DecodedPicture picture;
    const size_t luma = (size_t) w * (size_t) h, chroma = planes422 ? luma / 2 : luma / 4;
    picture.width = w;
    picture.height = h;
    picture.pixelFormat = planes422 ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV420P;
    picture.planes[0] = bytes;
    picture.planes[1] = bytes + luma;
    picture.planes[2] = bytes + luma + chroma;
    picture.lineSizes[0] = w;
    picture.lineSizes[1] = picture.lineSizes[2] = w / 2;
    return picture;
}

size_t tightBytes (int w, int h, bool planes422)
{
    return pixelclass::bufferBytes (w, h, planes422 ? pixelclass::yuv422 : pixelclass::yuv420);
}
}

TEST (KavroConversionGuard, NoConversionWritesOutsideThePictureForAnyWidthHeightClassOrOrder)
{
    // Every output width up to 2048 at a few heights, from a picture of that size (rounded up to
    // even sides: a view showing the picture at its own size, which libswscale converts without
    // scaling) and from one a little larger (scaled down, as most views are), 4:2:0 (JPEG,
    // H.264, MPEG-4, and grey once stored) and 4:2:2 (JPEG), first row first and last row
    // first. The widths are shared out among a few threads.
    constexpr int maxWidth = 2048, threadCount = 8;
    const int heights[] = { 1, 2, 3, 70 };
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int first = 1; first <= threadCount; ++first)
        threads.emplace_back ([&, first] {
            std::mt19937 random ((unsigned) first);
            std::vector<juce::uint8> noise (tightBytes (maxWidth + 4, 74, true) + PaddedRows::readSlack);
            for (auto& b : noise)
                b = (juce::uint8) random();
            std::unique_ptr<SwsContext, ScalerDeleter> scaler;
            PaddedRows scratch;
            std::vector<juce::uint8> topFirst;
            int reported = 0;
            for (const bool planes422 : { false, true })
                for (const int outH : heights)
                    for (int outW = first; outW <= maxWidth && reported < 8; outW += threadCount)
                        for (const bool same : { true, false })
                        {
                            const int w = same ? (outW + 1) & ~1 : (outW + 3) & ~1;
                            const int h = same ? (outH + 1) & ~1 : (outH + 3) & ~1;
                            const auto source = tightPicture (noise.data(), w, h, planes422);
                            const size_t row = (size_t) outW * 4, n = row * (size_t) outH;
                            for (const bool lastRowFirst : { false, true })
                            {
                                GuardedBuffer out (n);
                                const bool ok = channelpipeline::convertPicture (scaler, scratch, source, outW, outH,
                                                                                 lastRowFirst, out.data());
                                auto damage = ok ? out.damage() : std::string ("conversion failed");
                                // The two orders hold the same rows.
                                if (damage.empty() && ! lastRowFirst)
                                    topFirst.assign (out.data(), out.data() + n);
                                if (damage.empty() && lastRowFirst)
                                    for (int y = 0; y < outH && damage.empty(); ++y)
                                        if (std::memcmp (out.data() + (size_t) y * row, topFirst.data() + (size_t) (outH - 1 - y) * row, row) != 0)
                                            damage = "row " + std::to_string (y) + " is not the other order's row " + std::to_string (outH - 1 - y);
                                if (! damage.empty())
                                {
                                    const std::lock_guard<std::mutex> guard (failuresLock);
                                    failures.push_back ((planes422 ? "4:2:2 " : "4:2:0 ") + std::to_string (w) + "x" + std::to_string (h)
                                                        + " to " + std::to_string (outW) + "x" + std::to_string (outH)
                                                        + (lastRowFirst ? " last row first: " : " first row first: ") + damage);
                                    ++reported;
                                }
                            }
                        }
        });
    for (auto& t : threads)
        t.join();
    for (const auto& f : failures)
        ADD_FAILURE() << f;
}

namespace
{
struct Conversion
{
    std::unique_ptr<SwsContext, ScalerDeleter>* scaler;
    PaddedRows* scratch;
    DecodedPicture source;
    int outW, outH;
    juce::uint8* out;
};

void convert (Conversion& c)
{
    channelpipeline::convertPicture (*c.scaler, *c.scratch, c.source, c.outW, c.outH, true, c.out);
}
}

TEST (KavroConversionGuard, TheConverterReadsNoFurtherThanTheSlackTheStoredPlanesHaveAfterThem)
{
    // libswscale reads a block past the last plane of a small picture: the stored planes keep
    // that slack after them, and the converter, given planes with that slack before a page
    // nothing may read, reads none of the page.
    KavroChannel c;
    for (const int cls : { pixelclass::yuv420, pixelclass::yuv422 })
    {
        channelpipeline::prepareBuffer (c, 6, 4, cls);
        const auto stored = channelpipeline::storedPlanes (c);
        const size_t chroma = (size_t) 3 * (size_t) (cls == pixelclass::yuv422 ? 4 : 2);
        EXPECT_LE (stored.planes[2] + chroma + PaddedRows::readSlack, c.pictureBuffer.data() + c.pictureBuffer.size());
    }

    testsupport::FenceWatch watch;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler;
    PaddedRows scratch;
    for (const bool planes422 : { false, true })
        for (const int h : { 2, 4, 36 })
            for (int w = 2; w <= 96; w += 2)
                for (const int divisor : { 1, 2, 3 })
                {
                    const size_t n = tightBytes (w, h, planes422);
                    testsupport::FencedBytes bytes (n, PaddedRows::readSlack);
                    ASSERT_NE (bytes.data(), nullptr);
                    std::memset (bytes.data(), 90, n);
                    const int outW = std::max (1, w / divisor), outH = std::max (1, h / divisor);
                    std::vector<juce::uint8> out ((size_t) outW * (size_t) outH * 4);
                    Conversion conversion { &scaler, &scratch, tightPicture (bytes.data(), w, h, planes422), outW, outH, out.data() };
                    if (! watch.runsWithoutFault (convert, conversion))
                    {
                        scaler.reset();   // left in the middle of its work
                        ADD_FAILURE() << (planes422 ? "4:2:2 " : "4:2:0 ") << w << "x" << h << " to " << outW << "x" << outH
                                      << ": read beyond the slack";
                    }
                }
}
