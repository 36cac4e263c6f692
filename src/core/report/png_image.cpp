/*
 * Holds a picture as packed RGB bytes, draws on it with clipped primitives, and converts it to and
 * from PNG through libpng. All drawing ends in set(), which drops points outside the picture, so
 * lines and rectangles may run over the edges; reading a pixel back with at() has no such check.
 * Encoding uses libpng's row-by-row writer with its long-jump error handling and collects the
 * output in a vector. Decoding uses libpng's simplified interface, which converts straight into
 * the pixel vector's layout. Both report failure as std::runtime_error.
 */
#include "core/report/png_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <stdexcept>
#include <string>

namespace velk {

RgbImage::RgbImage(int w, int h, std::uint32_t background) : width(w), height(h) {
  // Both sides are widened before multiplying, so the byte count is not formed in int.
  pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  fill(0, 0, w, h, background);
}

void RgbImage::set(int x, int y, std::uint32_t colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  // Rows are stored one after another without padding: in a picture 100 wide, pixel (2, 1) starts
  // at byte (1 * 100 + 2) * 3 = 306. encodePng and decodePng rely on the same layout.
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                         3;
  pixels[at] = static_cast<std::uint8_t>(colour >> 16);
  pixels[at + 1] = static_cast<std::uint8_t>(colour >> 8);
  pixels[at + 2] = static_cast<std::uint8_t>(colour);
}

void RgbImage::fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
  // The bounds are clamped before looping, so a huge rectangle costs no more than the picture
  // itself, and an empty or reversed one draws nothing.
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) set(x, y, colour);
}

void RgbImage::blendFill(int x0, int y0, int x1, int y1, std::uint32_t colour, double opacity) {
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      // at() does not check its arguments, so the clamped loop bounds are needed here for
      // correctness, not just for speed.
      const std::uint32_t under = at(x, y);
      std::uint32_t mixed = 0;
      for (int shift : {16, 8, 0}) {
        const double a = (under >> shift) & 0xFF;
        const double b = (colour >> shift) & 0xFF;
        // Each channel moves from the old value towards the new one: 0x00 laid over 0xFF at
        // opacity 0.75 gives 255 - 191.25 = 63.75, stored as 64. An opacity outside 0 to 1 could
        // push a channel past 8 bits and into its neighbour.
        mixed |= static_cast<std::uint32_t>(std::lround(a + (b - a) * opacity)) << shift;
      }
      set(x, y, mixed);
    }
  }
}

// The caller must keep x and y inside the picture; the index is used unchecked.
std::uint32_t RgbImage::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                        3;
  return static_cast<std::uint32_t>(pixels[i]) << 16 |
         static_cast<std::uint32_t>(pixels[i + 1]) << 8 | pixels[i + 2];
}

void RgbImage::line(double x0, double y0, double x1, double y1, std::uint32_t colour,
                    int thickness) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  // Two samples per pixel of length leave no gaps after rounding. The minimum of one step makes a
  // line of zero length a dot and keeps the division below away from zero.
  const int steps = std::max(1, static_cast<int>(std::ceil(length * 2)));
  // The square brush spans exactly `thickness` pixels: 1 gives 0..0, 2 gives 0..1, 3 gives -1..1.
  // An even width has its extra pixel to the right and below.
  const int low = -(thickness - 1) / 2;
  const int high = thickness / 2;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
    const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
    for (int dy = low; dy <= high; ++dy)
      for (int dx = low; dx <= high; ++dx) set(x + dx, y + dy, colour);
  }
}

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The vector needs no flushing, but libpng must be given a function: with a null one it falls back
// to its default, which treats the io pointer as a FILE.
void flushNothing(png_structp) {}

// libpng reports a failure by a long jump back to the setjmp below; nothing between owns memory
// that a jump would leak (the rows belong to the image, the output vector to the caller).
bool writeRows(png_structp png, png_infop info, const RgbImage& image,
               std::vector<std::uint8_t>* out) {
  // A libpng error lands here a second time with a nonzero value. The structs stay with encodePng,
  // which destroys them on either outcome.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    // libpng takes a non-const row but only reads it.
    auto* row = const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * stride);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const RgbImage& image) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) throw std::runtime_error("cannot encode PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  const bool written = info != nullptr && writeRows(png, info, image, &out);
  // Runs before the throw below, so the structs are released on success and failure alike; info
  // may be null when its creation failed.
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!written) throw std::runtime_error("cannot encode PNG: libpng refused the picture");
  return out;
}

RgbImage decodePng(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
    throw std::runtime_error(std::string("not a PNG picture (") + image.message + ")");
  // Asking for plain RGB makes libpng convert palettes, grey, alpha and 16-bit samples to the
  // three bytes a pixel that RgbImage stores.
  image.format = PNG_FORMAT_RGB;
  // A picture beyond 50 megapixels (150 MB in memory) is no floor plan.
  if (image.width == 0 || image.height == 0 ||
      static_cast<std::uint64_t>(image.width) * image.height > 50'000'000) {
    // After a successful begin the image holds libpng's read state, which has to be released when
    // leaving without finishing the read.
    png_image_free(&image);
    throw std::runtime_error("a PNG picture of " + std::to_string(image.width) + " x " +
                             std::to_string(image.height) + " pixels is not a floor plan");
  }
  // Allocated after the size check, which also guarantees that both sides fit in an int.
  RgbImage out(static_cast<int>(image.width), static_cast<int>(image.height), 0xFFFFFF);
  const png_color white{0xFF, 0xFF, 0xFF};
  // The white background is what transparent pixels are composed on, as the output has no alpha. A
  // row stride of 0 means tightly packed rows.
  if (png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("the PNG picture cannot be read (" + message + ")");
  }
  return out;
}

}  // namespace velk
