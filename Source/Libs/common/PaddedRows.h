#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// Pixel rows that FFmpeg's vector code writes into. It works in whole blocks and runs past the
// end of a row (libswscale's BGRA output here: up to 24 bytes, for every width that is not a
// multiple of 8 pixels), and it cannot see where an allocation ends: so every line is a
// multiple of 64 bytes from a 64-byte aligned start, written first row first, and one line and
// 64 bytes more follow the last row. Whatever needs the rows tight (a GL upload, an encoder
// input, a snapshot) gets a copy made with copyTight.
class PaddedRows
{
public:
    static constexpr int alignment = 64;
    // Bytes after a tight buffer that FFmpeg only reads (planes, packed rows handed to libswscale
    // or a decoder): its vector code reads a block past the last byte.
    static constexpr size_t readSlack = 64;

    static int lineSizeFor (int rowBytes);
    // What the rows take with their slack: the size of the storage reset() makes.
    static size_t bytesFor (int rowBytes, int rows);

    // Room for rows × rowBytes; the storage is kept when it is large enough already. False (and
    // nothing held) for a size that is not positive or does not fit in an int line size.
    bool reset (int rowBytes, int rows);

    uint8_t* data() const { return storage.get(); }
    uint8_t* row (int y) const { return storage.get() + (size_t) y * (size_t) line; }
    int lineSize() const { return line; }
    int rowBytes() const { return width; }
    int rows() const { return height; }

    // The rows one after the other without padding (rowBytes × rows bytes), last row first when
    // asked.
    void copyTight (uint8_t* out, bool lastRowFirst) const;

private:
    struct Free
    {
        void operator() (uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], Free> storage;
    size_t capacity = 0;
    int width = 0, height = 0, line = 0;
};
