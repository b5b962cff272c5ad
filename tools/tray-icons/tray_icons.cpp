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
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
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

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Each row with the filter whose output has the smallest sum of magnitudes, the usual
// heuristic that lets the deflate stream shrink.
std::vector<std::uint8_t> filtered_rows(const std::vector<std::uint8_t>& rgba) {
  constexpr int stride = kSize * 4;
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> zero(stride, 0);
  for (int y = 0; y < kSize; ++y) {
    const std::uint8_t* row = &rgba[y * stride];
    const std::uint8_t* up = y > 0 ? &rgba[(y - 1) * stride] : zero.data();
    std::array<std::vector<std::uint8_t>, 5> candidates;
    std::size_t best = 0;
    long best_cost = -1;
    for (int f = 0; f < 5; ++f) {
      auto& c = candidates[f];
      c.resize(stride);
      for (int i = 0; i < stride; ++i) {
        int a = i >= 4 ? row[i - 4] : 0, b = up[i], d = i >= 4 ? up[i - 4] : 0;
        int predictor = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, d);
        c[i] = static_cast<std::uint8_t>(row[i] - predictor);
      }
      long cost = 0;
      for (std::uint8_t v : c) cost += v < 128 ? v : 256 - v;
      if (best_cost < 0 || cost < best_cost) { best_cost = cost; best = f; }
    }
    out.push_back(static_cast<std::uint8_t>(best));
    out.insert(out.end(), candidates[best].begin(), candidates[best].end());
  }
  return out;
}

std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& alpha) {
  std::vector<std::uint8_t> rgba(kSize * kSize * 4, 0);  // black everywhere
  for (int i = 0; i < kSize * kSize; ++i) rgba[i * 4 + 3] = alpha[i];
  std::vector<std::uint8_t> raw = filtered_rows(rgba);
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  packed.resize(packed_size);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, kSize);
  put32(header, kSize);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, not interlaced
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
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
    std::fprintf(stderr, "tray-icons: compression failed\n");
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
