#pragma once

#include <cstdint>
#include <string>

namespace velmo::testkit {

// Small image files built byte by byte, for the readers of headers and the codecs alike.

// A GIF of 1×1 pixels with the given number of frames.
std::string gif(int frames);
// An uncompressed grey TIFF of 1×1 pixels with the given number of pages.
std::string tiff(int pages);
// A JPEG's header up to and including its frame header (a baseline frame of width × height, three
// components), after an APP0 segment; no scan follows.
std::string jpegHeader(std::uint16_t width = 4, std::uint16_t height = 3);
// A PNG's signature and IHDR chunk (CRC left zero), 8-bit RGB unless told.
std::string pngHeader(std::uint32_t width = 4, std::uint32_t height = 3, int depth = 8, int colour = 2);

}  // namespace velmo::testkit
