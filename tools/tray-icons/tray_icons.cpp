// Draws the tray icon's two images, 64 x 64 black pixels whose alpha carries the glyph,
// and writes them as minimal PNG files (IHDR, IDAT, IEND only) plus the C++ source that
// embeds their bytes.
//
// The glyph: four rounded squares in a 2 x 2 grid, the top-left and bottom-right ones
// filled and inset from the edges, the other two 5-pixel outlines reaching the edges. The
// badge image adds a round dot in the top-right outline's corner and cuts the outline
// away around it, so that the dot stands clear of the outline at tray size.
//
//   tray-icons --out FILE.cpp --png-dir DIR
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr int kSamples = 16;  // per axis and pixel: 256 coverage samples

struct RoundedRect {
  double x0, y0, x1, y1, radius;  // [x0, x1) x [y0, y1), in pixels from the top left
  bool contains(double x, double y) const {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    double dx = std::max({x0 + radius - x, 0.0, x - (x1 - radius)});
    double dy = std::max({y0 + radius - y, 0.0, y - (y1 - radius)});
    return dx * dx + dy * dy <= radius * radius;
  }
};

struct Circle {
  double cx, cy, radius;
  bool contains(double x, double y) const {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  }
};

constexpr double kStroke = 5;
constexpr double kOuterRadius = 7;
constexpr double kFilledRadius = 5;

constexpr RoundedRect kTopLeft{2, 3, 29, 29, kFilledRadius};
constexpr RoundedRect kBottomRight{35, 36, 62, 62, kFilledRadius};
constexpr RoundedRect kTopRight{33, 0, 64, 31, kOuterRadius};
constexpr RoundedRect kBottomLeft{0, 33, 31, 64, kOuterRadius};
constexpr Circle kDot{52, 12, 9};
constexpr double kGap = 3;  // transparent ring between the dot and the cut outline

RoundedRect inner(const RoundedRect& r) {
  return {r.x0 + kStroke, r.y0 + kStroke, r.x1 - kStroke, r.y1 - kStroke, kOuterRadius - kStroke};
}

bool in_outline(const RoundedRect& r, double x, double y) {
  return r.contains(x, y) && !inner(r).contains(x, y);
}

bool in_glyph(bool badge, double x, double y) {
  if (kTopLeft.contains(x, y) || kBottomRight.contains(x, y) || in_outline(kBottomLeft, x, y)) return true;
  if (!badge) return in_outline(kTopRight, x, y);
  if (kDot.contains(x, y)) return true;
  const Circle cut{kDot.cx, kDot.cy, kDot.radius + kGap};
  return in_outline(kTopRight, x, y) && !cut.contains(x, y);
}

// Alpha of every pixel: the share of its samples inside the glyph.
std::vector<std::uint8_t> draw(bool badge) {
  std::vector<std::uint8_t> alpha(kSize * kSize);
  for (int py = 0; py < kSize; ++py)
    for (int px = 0; px < kSize; ++px) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          if (in_glyph(badge, px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples)) ++inside;
      alpha[py * kSize + px] = static_cast<std::uint8_t>((inside * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  return alpha;
}

// The image as an 8-bit RGBA PNG of black pixels with this alpha. The encoder writes only
// the chunks it is given: IHDR, the image data and IEND.
std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& alpha) {
  std::vector<std::uint8_t> rgba(kSize * kSize * 4, 0);  // black everywhere
  for (int i = 0; i < kSize * kSize; ++i) rgba[i * 4 + 3] = alpha[i];
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) return {};
  spng_ihdr header{};
  header.width = kSize;
  header.height = kSize;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0 ||
      spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9) != 0 || spng_set_ihdr(ctx.get(), &header) != 0 ||
      spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    return {};
  std::size_t size = 0;
  int error = 0;
  std::unique_ptr<void, decltype(&std::free)> bytes(spng_get_png_buffer(ctx.get(), &size, &error), &std::free);
  if (!bytes || error != 0) return {};
  const auto* first = static_cast<const std::uint8_t*>(bytes.get());
  return {first, first + size};
}

std::string array_text(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  std::string text = "constexpr std::uint8_t " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) text += "\n    ";
    text += std::to_string(bytes[i]) + ",";
  }
  return text + "\n};\n";
}

bool write(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_cpp, png_dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--out") out_cpp = argv[i + 1];
    else if (flag == "--png-dir") png_dir = argv[i + 1];
  }
  if (out_cpp.empty() || png_dir.empty()) {
    std::fprintf(stderr, "usage: tray-icons --out FILE.cpp --png-dir DIR\n");
    return 2;
  }
  const std::vector<std::uint8_t> plain = png(draw(false)), badge = png(draw(true));
  if (plain.empty() || badge.empty()) {
    std::fprintf(stderr, "tray-icons: encoding failed\n");
    return 1;
  }
  std::string source =
      "// Generated by tools/tray-icons: the tray icon's two PNG images.\n"
      "#include \"exe_desktop/tray.hpp\"\n\n"
      "namespace exe_desktop {\nnamespace {\n" +
      array_text("kPlain", plain) + array_text("kBadge", badge) +
      "}  // namespace\n\n"
      "const std::span<const std::uint8_t> TRAY_ICON_PNG{kPlain};\n"
      "const std::span<const std::uint8_t> TRAY_ICON_BADGE_PNG{kBadge};\n\n"
      "}  // namespace exe_desktop\n";
  if (!write(out_cpp, source.data(), source.size()) ||
      !write(png_dir + "/tray-icon.png", plain.data(), plain.size()) ||
      !write(png_dir + "/tray-icon-badge.png", badge.data(), badge.size())) {
    std::fprintf(stderr, "tray-icons: cannot write the output\n");
    return 1;
  }
  return 0;
}
