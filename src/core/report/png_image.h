#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velk {

// An RGB picture in memory, drawn on by the report's diagrams and written as PNG.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, 3 bytes a pixel

  RgbImage(int w, int h, std::uint32_t background);
  // 0xRRGGBB; points outside the picture are left out.
  void set(int x, int y, std::uint32_t colour);
  // A filled rectangle [x0, x1) x [y0, y1), clipped.
  void fill(int x0, int y0, int x1, int y1, std::uint32_t colour);
  // The colour over what is there, `opacity` (0 to 1) of it, clipped.
  void blendFill(int x0, int y0, int x1, int y1, std::uint32_t colour, double opacity);
  // 0xRRGGBB of a pixel inside the picture.
  std::uint32_t at(int x, int y) const;
  // A line `thickness` pixels wide.
  void line(double x0, double y0, double x1, double y1, std::uint32_t colour, int thickness);
};

// PNG bytes of the picture, through libpng: 8-bit RGB, no time or text chunks, so the same
// picture always gives the same bytes. Throws std::runtime_error when libpng fails.
std::vector<std::uint8_t> encodePng(const RgbImage& image);

// The picture in PNG bytes, any of PNG's colour types and depths, transparency laid on white.
// Throws std::runtime_error when the bytes are not a PNG picture libpng can read.
RgbImage decodePng(const std::vector<std::uint8_t>& bytes);

}  // namespace velk
