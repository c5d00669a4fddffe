// PNG with stored deflate blocks: larger than a compressed file, but simple,
// fast and exact.
#include "tools/output/Png.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t kStoredBlockMax = 65535;

std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

void putBig32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data, then the CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    putBig32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, crc32(0, out.data() + typeAt, out.size() - typeAt));
}

}  // namespace

uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size)
{
    static const std::array<uint32_t, 256> table = makeCrcTable();
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(uint32_t adler, const uint8_t* data, size_t size)
{
    constexpr uint32_t kBase = 65521;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
    constexpr size_t kRun = 5552;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (size > 0) {
        const size_t n = size < kRun ? size : kRun;
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kBase;
        b %= kBase;
        data += n;
        size -= n;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const uint8_t* rgb, size_t stride, bool bottomUp)
{
    // The filtered picture: each row opens with filter type 0 (none).
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw((rowBytes + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t source = bottomUp ? height - 1 - y : y;
        uint8_t* row = raw.data() + y * (rowBytes + 1);
        row[0] = 0;
        std::memcpy(row + 1, rgb + source * stride, rowBytes);
    }

    // zlib stream: header (deflate, 32K window, no dictionary), stored blocks,
    // Adler-32 of the uncompressed bytes.
    std::vector<uint8_t> zlib;
    zlib.reserve(raw.size() + raw.size() / kStoredBlockMax * 5 + 16);
    zlib.push_back(0x78);
    zlib.push_back(0x01);
    size_t at = 0;
    do {
        const size_t n = raw.size() - at < kStoredBlockMax ? raw.size() - at : kStoredBlockMax;
        const bool last = at + n == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<uint8_t>(n));
        zlib.push_back(static_cast<uint8_t>(n >> 8));
        zlib.push_back(static_cast<uint8_t>(~n));
        zlib.push_back(static_cast<uint8_t>(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    putBig32(zlib, adler32(1, raw.data(), raw.size()));

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, width);
    putBig32(header, height);
    header.push_back(8);  // bits per channel
    header.push_back(2);  // colour type: RGB
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering
    header.push_back(0);  // no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    return png;
}
