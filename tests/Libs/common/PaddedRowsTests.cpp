// The rows the replay tool's converters write into: libswscale's vector code writes whole
// blocks past the end of a row, which neither ASan nor valgrind sees, so each conversion the
// tool makes goes into a buffer laid out as PaddedRows lays its rows out, guard bytes after it.
#include <GuardedMemory.h>
#include <PaddedRows.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

TEST (PaddedRows, EveryConversionTheReplayToolMakesStaysInsideTheRows)
{
    struct Case
    {
        const char* what;
        AVPixelFormat from, to;
        int bytesPerPixel;
        int flags;
        bool scaled;   // to three quarters of the picture's width and height
    };
    const Case cases[] = {
        { "the display's colour picture", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGR24, 3, SWS_BICUBIC, false },
        { "the display's colour picture of a 4:2:2 JPEG", AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_BGR24, 3, SWS_BICUBIC, false },
        { "the surface of a segment", AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, 3, SWS_POINT, false },
        { "a capture at the recording's size", AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, 4, SWS_BICUBIC, true },
        { "a capture at the picture's size", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGRA, 4, SWS_BICUBIC, false },
    };
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (const auto& c : cases)
        threads.emplace_back ([&] {
            std::mt19937 random (7);
            SwsContext* scaler = nullptr;
            int reported = 0;
            for (const int h : { 1, 3 })
                for (int w = 1; w <= 2048 && reported < 8; ++w)
                {
                    // The picture as the decoder hands it over: its own padded planes.
                    AVFrame* frame = av_frame_alloc();
                    frame->format = c.from;
                    frame->width = w;
                    frame->height = h;
                    av_frame_get_buffer (frame, 0);
                    const bool halfHeight = c.from != AV_PIX_FMT_YUVJ422P;
                    for (int p = 0; p < 3; ++p)
                        for (int i = 0; i < frame->linesize[p] * (p == 0 || ! halfHeight ? h : (h + 1) / 2); ++i)
                            frame->data[p][i] = (uint8_t) random();
                    const int outW = c.scaled ? std::max (1, w * 3 / 4) : w, outH = c.scaled ? std::max (1, h * 3 / 4) : h;
                    scaler = sws_getCachedContext (scaler, w, h, c.from, outW, outH, c.to, c.flags, nullptr, nullptr, nullptr);
                    const int rowBytes = outW * c.bytesPerPixel;
                    testsupport::GuardedBuffer rows (PaddedRows::bytesFor (rowBytes, outH));
                    uint8_t* dst[4] = { rows.data(), nullptr, nullptr, nullptr };
                    const int dstStride[4] = { PaddedRows::lineSizeFor (rowBytes), 0, 0, 0 };
                    const int made = scaler != nullptr ? sws_scale (scaler, frame->data, frame->linesize, 0, h, dst, dstStride) : 0;
                    av_frame_free (&frame);
                    const auto damage = made == outH ? rows.damage() : std::string ("conversion failed");
                    if (! damage.empty())
                    {
                        const std::lock_guard<std::mutex> guard (failuresLock);
                        failures.push_back (std::string (c.what) + ", " + std::to_string (w) + "x" + std::to_string (h) + ": " + damage);
                        ++reported;
                    }
                }
            sws_freeContext (scaler);
        });
    for (auto& t : threads)
        t.join();
    for (const auto& f : failures)
        ADD_FAILURE() << f;
}

TEST (PaddedRows, RowsCopyOutTightInEitherOrder)
{
    PaddedRows rows;
    ASSERT_TRUE (rows.reset (5, 3));
    for (int y = 0; y < 3; ++y)
        std::memset (rows.row (y), 'a' + y, 5);
    std::string tight (15, ' ');
    rows.copyTight (reinterpret_cast<uint8_t*> (tight.data()), false);
    EXPECT_EQ (tight, "aaaaabbbbbccccc");
    rows.copyTight (reinterpret_cast<uint8_t*> (tight.data()), true);
    EXPECT_EQ (tight, "cccccbbbbbaaaaa");
    EXPECT_FALSE (rows.reset (0, 3));
    EXPECT_EQ (rows.data(), nullptr) << "nothing held for an empty picture";
}
