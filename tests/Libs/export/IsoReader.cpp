/*
 * Loads a whole disc image into memory and turns its primary and Joliet folder trees into maps
 * from path to extent. readIsoImage goes through the volume descriptors from sector 16 and passes
 * each root record to walk, which calls itself for subfolders. Extents are sector numbers into the
 * bytes kept in the same IsoImageContents, so fileText needs that object filled first. On a
 * failure error is set, and entries found before it stay in the maps.
 */
#include "IsoReader.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace
{
constexpr size_t sector = 2048;

uint32_t le32(const uint8_t* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}

std::string trimRight(std::string s)
{
    while (! s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

std::string ucs2ToUtf8(const uint8_t* p, size_t bytes)
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes; i += 2)
    {
        // Joliet text is big-endian: the bytes 00 E9 give 0xE9, written as C3 A9. An odd last byte
        // is dropped.
        const unsigned c = (unsigned) p[i] << 8 | p[i + 1];
        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
        {
            out += (char) (0xC0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3F));
        }
        else
        {
            out += (char) (0xE0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3F));
            out += (char) (0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string stripVersion(std::string name)
{
    // "A.PAR;1" becomes "A.PAR", and "README.;1" loses its bare dot too and becomes "README".
    const auto semi = name.rfind(';');
    if (semi != std::string::npos)
        name.erase(semi);
    if (! name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

bool walk(IsoImageContents& c, uint32_t extent, uint32_t size, bool joliet, const std::string& prefix,
          std::map<std::string, IsoEntry>& into, int depth)
{
    // The depth limit ends a folder that contains itself, and the 64-bit sum cannot wrap for a
    // large extent.
    if (depth > 16 || (uint64_t) extent * sector + size > c.bytes.size())
        return false;
    size_t pos = 0;
    while (pos < size)
    {
        const uint8_t* rec = c.bytes.data() + (size_t) extent * sector + pos;
        const uint8_t length = rec[0];
        if (length == 0)
        {
            // A zero length is padding: from pos 2000 the next record is looked for at 2048.
            pos = (pos / sector + 1) * sector;   // records do not cross sector ends
            continue;
        }
        // 33 fixed bytes and at least one of name; this also keeps a short length from stalling
        // the loop.
        if (length < 34 || pos + length > size)
            return false;
        const uint8_t nameLength = rec[32];
        if (33u + nameLength > length)
            return false;
        // The one-byte names 0 and 1 stand for the folder itself and its parent; following them
        // would go round in circles.
        const bool isSelfOrParent = nameLength == 1 && (rec[33] == 0 || rec[33] == 1);
        if (! isSelfOrParent)
        {
            IsoEntry e;
            e.extent = le32(rec + 2);
            e.size = le32(rec + 10);
            e.directory = (rec[25] & 2) != 0;
            std::string name = joliet ? ucs2ToUtf8(rec + 33, nameLength) : std::string((const char*) rec + 33, nameLength);
            if (! e.directory)
                name = stripVersion(name);
            const auto path = prefix.empty() ? name : prefix + "/" + name;
            into[path] = e;
            if (e.directory && ! walk(c, e.extent, e.size, joliet, path, into, depth + 1))
                return false;
        }
        pos += length;
    }
    return true;
}
}

std::string IsoImageContents::fileText(const IsoEntry& entry) const
{
    const auto start = (size_t) entry.extent * sector;
    // An extent past the end of the image reads as empty text, just like an empty file.
    if (start + entry.size > bytes.size())
        return {};
    return std::string((const char*) bytes.data() + start, entry.size);
}

IsoImageContents readIsoImage(const std::string& path)
{
    IsoImageContents c;
    std::ifstream in(path, std::ios::binary);
    c.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // 16 reserved sectors and one descriptor; a file that cannot be opened yields no bytes and
    // ends here too.
    if (c.bytes.size() < 17 * sector)
    {
        c.error = "image too short";
        return c;
    }
    for (size_t s = 16; (s + 1) * sector <= c.bytes.size(); ++s)
    {
        const uint8_t* d = c.bytes.data() + s * sector;
        if (std::string((const char*) d + 1, 5) != "CD001")
        {
            c.error = "bad volume descriptor";
            return c;
        }
        if (d[0] == 255)
            break;
        const uint8_t* rootRecord = d + 156;
        if (d[0] == 1)
        {
            c.primaryVolumeId = trimRight(std::string((const char*) d + 40, 32));
            if (! walk(c, le32(rootRecord + 2), le32(rootRecord + 10), false, "", c.primary, 0))
                c.error = "bad primary directory";
        }
        else if (d[0] == 2 && d[88] == '%' && d[89] == '/' && (d[90] == '@' || d[90] == 'C' || d[90] == 'E'))
        {
            c.hasJoliet = true;
            auto id = ucs2ToUtf8(d + 40, 32);
            // Trimmed after conversion, since each padding space is two bytes before it.
            c.jolietVolumeId = trimRight(id);
            if (! walk(c, le32(rootRecord + 2), le32(rootRecord + 10), true, "", c.joliet, 0))
                c.error = "bad Joliet directory";
        }
    }
    return c;
}
