/*
 * Draws the icon by testing an 8 by 8 grid of sample points in each pixel against two shapes. Hits
 * on the square give the pixel's opacity, and the share of those that also hit the plus gives its
 * colour.
 */
#include "context/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace brevant::context {

namespace {

constexpr int size = 32;
constexpr double corner_radius = 3.0;
constexpr int samples = 8;  // per axis, for the softened edges

// Whether a point lies on the rounded square.
bool in_square(double x, double y) {
  // Clamping finds the nearest point of the inner square from 3 to 29, which rounds the corners:
  // (0.5, 0.5) clamps to (3, 3), about 3.54 away, and is outside, while (16, 1) is 2 away and
  // inside.
  const double cx = std::clamp(x, corner_radius, size - corner_radius);
  const double cy = std::clamp(y, corner_radius, size - corner_radius);
  return std::hypot(x - cx, y - cy) <= corner_radius;
}

// Whether a point lies on the plus sign: two strokes 2 pixels wide, 16 pixels across, centred.
bool in_plus(double x, double y) {
  const double c = size / 2.0;
  const bool horizontal = std::abs(y - c) <= 1.0 && std::abs(x - c) <= 8.0;
  const bool vertical = std::abs(x - c) <= 1.0 && std::abs(y - c) <= 8.0;
  return horizontal || vertical;
}

}  // namespace

platform::RgbaImage default_window_icon() {
  platform::RgbaImage icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      int square_hits = 0;
      int plus_hits = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double x = column + (sx + 0.5) / samples;
          const double y = row + (sy + 0.5) / samples;
          if (in_square(x, y)) {
            ++square_hits;
            if (in_plus(x, y)) ++plus_hits;
          }
        }
      }
      // Dividing by the covered samples, not all 64, keeps transparency out of the colour; a pixel
      // with no hits would otherwise divide by zero.
      const double gold = square_hits ? static_cast<double>(plus_hits) / square_hits : 0.0;
      auto mix = [gold](int navy, int gold_value) {
        return static_cast<std::uint8_t>(std::lround(navy + (gold_value - navy) * gold));
      };
      std::uint8_t* pixel = &icon.rgba[(row * size + column) * 4];
      pixel[0] = mix(15, 255);
      pixel[1] = mix(23, 209);
      pixel[2] = mix(42, 7);
      // With 32 of 64 samples covered this is 127.5, rounded to 128.
      pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * square_hits / (samples * samples)));
    }
  }
  return icon;
}

}  // namespace brevant::context
