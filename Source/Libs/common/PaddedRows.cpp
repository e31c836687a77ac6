#include "PaddedRows.h"
#include <climits>
#include <cstring>
#include <new>

int PaddedRows::lineSizeFor (int rowBytes)
{
    return (int) (((unsigned) rowBytes + (unsigned) (alignment - 1)) & ~(unsigned) (alignment - 1));
}

size_t PaddedRows::bytesFor (int rowBytes, int rows)
{
    return (size_t) lineSizeFor (rowBytes) * ((size_t) rows + 1) + (size_t) alignment;
}

void PaddedRows::Free::operator() (uint8_t* p) const
{
    ::operator delete[] (p, std::align_val_t (alignment));
}

bool PaddedRows::reset (int rowBytes, int rows)
{
    if (rowBytes <= 0 || rows <= 0 || rowBytes > INT_MAX - alignment)
    {
        storage.reset();
        capacity = 0;
        width = height = line = 0;
        return false;
    }
    const size_t needed = bytesFor (rowBytes, rows);
    if (storage == nullptr || capacity < needed)
    {
        storage.reset();
        storage.reset (static_cast<uint8_t*> (::operator new[] (needed, std::align_val_t (alignment))));
        capacity = needed;
    }
    width = rowBytes;
    height = rows;
    line = lineSizeFor (rowBytes);
    return true;
}

void PaddedRows::copyTight (uint8_t* out, bool lastRowFirst) const
{
    for (int y = 0; y < height; ++y)
        std::memcpy (out + (size_t) y * (size_t) width, row (lastRowFirst ? height - 1 - y : y), (size_t) width);
}
