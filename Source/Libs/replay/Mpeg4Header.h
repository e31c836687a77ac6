#pragma once
#include <cstddef>
#include <cstdint>

// MPEG-4 Part 2 sequence headers for key pictures recorded without one, and the
// per-camera state that decides where a header must be inserted.

constexpr int mp4MaxHeaderBytes = 1024;
constexpr int mp4CameraCount = 64;

// Bit writer: a 32-bit accumulator filled from the most significant bit, a 64-byte
// staging buffer and a sink that takes the staged bytes (returns the count taken or -1).
struct Mp4BitWriter
{
    uint32_t accumulator = 0;
    int freeBits = 32;
    uint8_t staging[64] = {};
    int staged = 0;
    long total = 0;
    int (*sink)(void* context, const uint8_t* data, int length) = nullptr;
    void* context = nullptr;
};

void putBits(Mp4BitWriter& w, uint32_t value, int count);
// Completes the current word with zero bits and hands the staging buffer to the sink.
int mp4OutputBuffer(Mp4BitWriter& w);

// Writes a visual object sequence, visual object, video object and video object
// layer header for a rectangular picture; returns the byte count (a multiple of 4).
int mp4_build_vol_header(uint8_t* out, uint16_t width, uint16_t height);

struct Mp4CameraState
{
    bool waiting = false;   // no key picture with a sequence header since the last seek
    uint16_t width = 0;     // picture width of the last inserted header
};

struct Mp4CameraStates
{
    Mp4CameraState camera[mp4CameraCount];
    void seek()
    {
        for (auto& c : camera)
            c.waiting = true;
    }
};

// For a picture record of `length` bytes in a buffer of `capacity` bytes: inserts a
// header in front of a key picture's data when needed. Returns the bytes inserted
// (0 or more), or -1 when the picture is to be dropped (a dependent picture of a
// camera that waits, or a record that is not a current picture record).
int mp4_insert_vol_header(Mp4CameraStates& states, uint8_t* record, size_t length, size_t capacity);

// What an MPEG-4 frame starts with: 3 a sequence header, 5 an intra picture, 4 another
// picture; -1 when no start code is found.
int mpeg4FrameKind(const uint8_t* data, int length);
