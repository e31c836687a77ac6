// libswscale's vector code writes whole blocks past the end of a row, and neither ASan nor
// valgrind sees those writes: a conversion into a buffer of exactly the picture's size has to be
// checked by a guard zone around that buffer.
#include <ChannelPicture.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace
{
constexpr size_t guardBytes = 256;
constexpr juce::uint8 guardValue = 0xA5;

// A tight source picture of w × h of the class, its planes one after the other in a pool of
// noise with the read slack after them, as the stored planes are.
DecodedPicture noisePicture (const std::vector<juce::uint8>& noise, int w, int h, bool planes422)
{
    DecodedPicture picture;
    const size_t luma = (size_t) w * (size_t) h, chroma = planes422 ? luma / 2 : luma / 4;
    if (luma + 2 * chroma + PaddedRows::readSlack > noise.size())
        return picture;
    picture.width = w;
    picture.height = h;
    picture.pixelFormat = planes422 ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV420P;
    picture.planes[0] = noise.data();
    picture.planes[1] = noise.data() + luma;
    picture.planes[2] = noise.data() + luma + chroma;
    picture.lineSizes[0] = w;
    picture.lineSizes[1] = picture.lineSizes[2] = w / 2;
    return picture;
}

// The first place outside [0, n) of a guarded buffer that changed, as text; empty when none did.
std::string guardDamage (const std::vector<juce::uint8>& guarded, size_t n)
{
    for (size_t i = 0; i < guardBytes; ++i)
        if (guarded[i] != guardValue)
            return std::to_string (guardBytes - i) + " bytes before the buffer written";
    for (size_t i = guardBytes; i-- > 0;)
        if (guarded[guardBytes + n + i] != guardValue)
            return std::to_string (i + 1) + " bytes after the buffer written";
    return {};
}
}

TEST (KavroConversionGuard, NoConversionWritesOutsideThePictureForAnyWidthHeightClassOrOrder)
{
    // Every output width up to 2048 at a few heights, from a picture of that size (rounded up to
    // even sides: a view showing the picture at its own size, which libswscale converts without
    // scaling) and from one a little larger (scaled down, as most views are), 4:2:0 (JPEG, H.264, MPEG-4, and grey once stored)
    // and 4:2:2 (JPEG), first row first and last row first. The widths are shared out among a
    // few threads.
    constexpr int maxWidth = 2048, threadCount = 8;
    const int heights[] = { 1, 2, 3, 70 };
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int first = 1; first <= threadCount; ++first)
        threads.emplace_back ([&, first] {
            std::mt19937 random ((unsigned) first);
            std::vector<juce::uint8> noise ((size_t) maxWidth * 2 * 100 * 2 + 0);
            for (auto& b : noise)
                b = (juce::uint8) random();
            std::unique_ptr<SwsContext, ScalerDeleter> scaler;
            PaddedRows scratch;
            std::vector<juce::uint8> guarded, topFirst;
            int reported = 0;
            for (const bool planes422 : { false, true })
                for (const int outH : heights)
                    for (int outW = first; outW <= maxWidth && reported < 8; outW += threadCount)
                    {
                      for (const bool same : { true, false })
                      {
                        const int w = same ? (outW + 1) & ~1 : (outW + 3) & ~1;
                        const int h = same ? (outH + 1) & ~1 : (outH + 3) & ~1;
                        const auto source = noisePicture (noise, w, h, planes422);
                        const size_t n = (size_t) outW * (size_t) outH * 4;
                        for (const bool lastRowFirst : { false, true })
                        {
                            guarded.assign (n + 2 * guardBytes, guardValue);
                            const bool ok = channelpipeline::convertPicture (scaler, scratch, source, outW, outH, lastRowFirst,
                                                                             guarded.data() + guardBytes);
                            auto damage = ok ? guardDamage (guarded, n) : std::string ("conversion failed");
                            // The two orders hold the same rows.
                            if (damage.empty() && ! lastRowFirst)
                                topFirst.assign (guarded.begin() + guardBytes, guarded.begin() + (long) (guardBytes + n));
                            const size_t row = (size_t) outW * 4;
                            if (damage.empty() && lastRowFirst)
                                for (int y = 0; y < outH && damage.empty(); ++y)
                                    if (std::memcmp (guarded.data() + guardBytes + (size_t) y * row,
                                                     topFirst.data() + (size_t) (outH - 1 - y) * row, row) != 0)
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
                    }
        });
    for (auto& t : threads)
        t.join();
    for (const auto& f : failures)
        ADD_FAILURE() << f;
}

namespace
{
sigjmp_buf readFault;
void onReadFault (int) { siglongjmp (readFault, 1); }

// False when the conversion touched a page nothing may read (the scaler is then dropped: it was
// left in the middle of its work).
bool convertsWithoutFault (std::unique_ptr<SwsContext, ScalerDeleter>& scaler, PaddedRows& scratch,
                           const DecodedPicture& source, int outW, int outH, juce::uint8* out)
{
    if (sigsetjmp (readFault, 1) == 0)
    {
        channelpipeline::convertPicture (scaler, scratch, source, outW, outH, true, out);
        return true;
    }
    scaler.reset();
    return false;
}

// Bytes that end a given distance before a page nothing may touch.
struct FencedBytes
{
    FencedBytes (size_t n, size_t before)
    {
        const size_t page = (size_t) sysconf (_SC_PAGESIZE), body = (n + before + page - 1) / page * page;
        total = body + page;
        base = (juce::uint8*) mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
        {
            base = nullptr;
            return;
        }
        mprotect (base + body, page, PROT_NONE);
        data = base + body - before - n;
    }
    ~FencedBytes()
    {
        if (base != nullptr)
            munmap (base, total);
    }
    juce::uint8* base = nullptr;
    juce::uint8* data = nullptr;
    size_t total = 0;
};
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

    struct sigaction fault {}, before {};
    fault.sa_handler = onReadFault;
    sigemptyset (&fault.sa_mask);
    fault.sa_flags = SA_NODEFER;
    ASSERT_EQ (sigaction (SIGSEGV, &fault, &before), 0);
    std::unique_ptr<SwsContext, ScalerDeleter> scaler;
    PaddedRows scratch;
    std::vector<std::string> faults;
    for (const bool planes422 : { false, true })
        for (const int h : { 2, 4, 36 })
            for (int w = 2; w <= 96; w += 2)
                for (const int divisor : { 1, 2, 3 })
                {
                    const int outW = std::max (1, w / divisor), outH = std::max (1, h / divisor);
                    const size_t luma = (size_t) w * (size_t) h, chroma = planes422 ? luma / 2 : luma / 4;
                    FencedBytes bytes (luma + 2 * chroma, PaddedRows::readSlack);
                    ASSERT_NE (bytes.data, nullptr);
                    std::memset (bytes.data, 90, luma + 2 * chroma);
                    DecodedPicture source;
                    source.width = w;
                    source.height = h;
                    source.pixelFormat = planes422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
                    source.planes[0] = bytes.data;
                    source.planes[1] = bytes.data + luma;
                    source.planes[2] = bytes.data + luma + chroma;
                    source.lineSizes[0] = w;
                    source.lineSizes[1] = source.lineSizes[2] = w / 2;
                    std::vector<juce::uint8> out ((size_t) outW * (size_t) outH * 4);
                    if (! convertsWithoutFault (scaler, scratch, source, outW, outH, out.data()))
                        faults.push_back ((planes422 ? "4:2:2 " : "4:2:0 ") + std::to_string (w) + "x" + std::to_string (h)
                                          + " to " + std::to_string (outW) + "x" + std::to_string (outH));
                }
    sigaction (SIGSEGV, &before, nullptr);
    for (const auto& f : faults)
        ADD_FAILURE() << f << ": read beyond the slack";
}
