// A small PNG writer for the tools' pictures: 8-bit RGB, no interlace, the
// picture data in stored (uncompressed) deflate blocks, with the chunk CRCs and
// the zlib Adler-32 checksum that every reader checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The PNG file of a width x height RGB picture. Rows are `stride` bytes apart;
// with bottomUp the first row in memory is the bottom of the picture (as
// OpenGL reads it back).
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const uint8_t* rgb, size_t stride, bool bottomUp);

// The checksums PNG and zlib use, over `size` bytes, continuing from `crc` / `adler`.
uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size);
uint32_t adler32(uint32_t adler, const uint8_t* data, size_t size);
