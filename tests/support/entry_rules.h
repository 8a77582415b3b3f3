#pragma once
// The rules of the prompted entries, stated a second time and apart from the
// program, for the tests that throw random input at them: what an entry holds
// once a line has been typed, and whether a number or string entry takes it.
// Header-only, standard library only: the fuzz targets and the end-to-end
// tests include it.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mesh::rules {

inline constexpr size_t kEntryBytes = 255;

inline bool isLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

/// The entry that typing the Shift_JIS characters of `line` leaves: control
/// characters are ignored, and a character that would take the entry past 255
/// bytes is refused while the ones after it are still typed.
inline std::string typedEntry(std::string_view line) {
  std::string entry;
  for (size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const size_t width = isLeadByte(byte) && i + 1 < line.size() ? 2 : 1;
    const bool control = width == 1 && (byte < 0x20 || byte == 0x7F);
    if (!control && entry.size() + width <= kEntryBytes) entry.append(line.substr(i, width));
    i += width;
  }
  return entry;
}

enum class Verdict { Accept, Refuse, Unsure };

/// Whether a number entry takes `entry`. Unsure only where the value lies so
/// near the largest double that only the exact conversion can tell.
inline Verdict numberVerdict(std::string_view entry) {
  if (entry.find_first_of(",:") != std::string_view::npos) return Verdict::Refuse;
  size_t start = entry.find_first_not_of(' ');
  if (start == std::string_view::npos) return Verdict::Refuse;
  // A blank after the first character ends the number; only blanks may follow it.
  size_t blank = entry.find(' ', start + 1);
  if (blank != std::string_view::npos) {
    if (entry.find_first_not_of(' ', blank) != std::string_view::npos) return Verdict::Refuse;
    entry = entry.substr(0, blank);
  }
  std::string_view text = entry.substr(start);
  if (text[0] == '"') return Verdict::Refuse;
  if (text[0] == '&') return Verdict::Accept;  // at most 254 hex or octal digits: always a double
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (!(digit(i) || (i < text.size() && text[i] == '.'))) return Verdict::Refuse;
  // The mantissa: 28 significant digits at most; power scales them to the value.
  int64_t power = 0;
  int significant = 0;
  std::string leading;  // the first significant digits, for the magnitude
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (!digit(i)) break;
    if (significant == 0 && text[i] == '0') {
      if (point) --power;
      continue;
    }
    if (significant < 28) {
      ++significant;
      if (leading.size() < 17) leading += text[i];
      if (point) --power;
    } else if (!point) {
      ++power;
    }
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; digit(i); ++i)
      if (exponent < 1'000'000) exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
  }
  if (significant == 0) return Verdict::Accept;  // zero
  power += exponent;
  if (power >= 512 || power <= -512) return Verdict::Refuse;
  // log10 of the value: the digits as an integer, scaled by 10^power.
  const double magnitude = std::log10(std::stod(leading)) + static_cast<double>(significant - static_cast<int>(leading.size())) +
                           static_cast<double>(power);
  if (magnitude < 308.2) return Verdict::Accept;  // underflow to 0 is no refusal
  if (magnitude > 308.3) return Verdict::Refuse;  // beyond 1.7976931348623157e308
  return Verdict::Unsure;
}

/// The text a string entry gives for `entry`, or nullopt when it is refused.
inline std::optional<std::string> stringValue(std::string_view entry) {
  size_t start = entry.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string();
  if (entry[start] == '"') {
    size_t close = entry.find('"', start + 1);
    if (close == std::string_view::npos) {
      std::string_view inside = entry.substr(start + 1);
      size_t last = inside.find_last_not_of(' ');
      return std::string(last == std::string_view::npos ? std::string_view{} : inside.substr(0, last + 1));
    }
    if (entry.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(entry.substr(start + 1, close - start - 1));
  }
  if (entry.find_first_of(",:") != std::string_view::npos) return std::nullopt;
  size_t last = entry.find_last_not_of(' ');
  return std::string(entry.substr(start, last - start + 1));
}

}  // namespace mesh::rules
