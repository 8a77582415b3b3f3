/*
 * Checks the byte slices, the text comparison and the number a text starts with, first by fixed
 * examples and then by a sweep over lengths, starts and counts. Integer arguments select the
 * header's templates and so the whole-number functions, while a long double in either position of
 * midBytes selects the extended-precision one; the type of a literal therefore decides which path
 * a line tests. The sweep holds both paths against a second statement of the rules, with an error
 * turned into text so that slices and errors compare alike.
 */
#include "textforms/slices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "console/run_end.h"
#include "test_errors.h"
#include "test_numbers.h"

namespace mesh {
namespace {

using testing::errorOf;
using testing::hex;

TEST(Slices, CountBytesFromOne) {
  const std::string_view t = "abc";
  // Start 4 is one past the last byte, the limit for three bytes, and leaves 0 bytes available.
  EXPECT_EQ(midBytes(t, 4, 1), "");
  EXPECT_EQ(midBytes(t, 2, 5), "bc");
  EXPECT_EQ(midBytes(t, 1, 0), "");
  EXPECT_EQ(rightBytes(t, 0), "");
  EXPECT_EQ(rightBytes(t, 2), "bc");
  EXPECT_EQ(leftBytes(t, 5), "abc");
  EXPECT_EQ(leftBytes(t, 2), "ab");
  EXPECT_EQ(leftBytes("", 1), "");
  // Arguments from arithmetic: the nearest integer, a half away from zero.
  EXPECT_EQ(leftBytes("abcdef", 2.5L), "abc");
  EXPECT_EQ(leftBytes("abcdef", 2.4999L), "ab");
  EXPECT_EQ(midBytes("abcdef", 1.5L, 2), "bc");
  // -0.4 rounds to negative zero, which is not below 0, so the count is 0 rather than an error.
  EXPECT_EQ(rightBytes("abcdef", -0.4L), "");
  // A double-byte character (ソ, 83 5C) counts two and may be cut.
  EXPECT_EQ(byteLength("\x83\x5c"), 2u);
  EXPECT_EQ(leftBytes("\x83\x5c", 1), "\x83");
}

TEST(Slices, NegativeCountOrStartBelowOneIsError5) {
  EXPECT_EQ(errorOf([] { leftBytes("abc", -1); }), ErrorCode::InvalidArgument);
  EXPECT_EQ(errorOf([] { leftBytes("abc", -0.5L); }), ErrorCode::InvalidArgument);  // rounds to -1
  EXPECT_EQ(errorOf([] { rightBytes("abc", -1); }), ErrorCode::InvalidArgument);
  EXPECT_EQ(errorOf([] { midBytes("abc", 0, 1); }), ErrorCode::InvalidArgument);
  EXPECT_EQ(errorOf([] { midBytes("abc", 0.4L, 1); }), ErrorCode::InvalidArgument);  // rounds to 0
  EXPECT_EQ(errorOf([] { midBytes("abc", 1, -1); }), ErrorCode::InvalidArgument);
}

// The conversion itself is numbers/'s; here the overflow it tells becomes error 6.
TEST(TextToNumber, GivesTheValueOrStopsWithError6) {
  // The literal has 53 significant bits, so the value must have been rounded to a double and not
  // kept in extended precision.
  EXPECT_EQ(textToNumber("135.123456789"), 0x10E3F35BA6E72Cp-45L);
  EXPECT_EQ(textToNumber("a12"), 0.0L);
  EXPECT_EQ(errorOf([] { textToNumber("1E39"); }), ErrorCode::Overflow);
  // A 1 followed by 256 hexadecimal zeros is 2^1024, just above the largest double.
  EXPECT_EQ(errorOf([] { textToNumber("&H1" + std::string(256, '0')); }), ErrorCode::Overflow);
}

TEST(TextEquals, ComparesLengthAndBytesOnly) {
  EXPECT_TRUE(textEquals("-9999", "-9999"));
  EXPECT_FALSE(textEquals("-9999", " -9999"));
  EXPECT_FALSE(textEquals("abc", "abc "));
  EXPECT_FALSE(textEquals("A", "a"));
  EXPECT_TRUE(textEquals("", ""));
}

// Whole-number arguments take no rounding; arguments of any other value are
// rounded half away from zero. Both against the slice rules spelled out here.
TEST(Slices, WholeAndExtendedArgumentsFollowTheRules) {
  const auto expected = [](std::string_view t, long double start, long double count) -> std::string {
    const long double s = std::round(start), n = std::round(count);
    // The negated comparisons also refuse NaN, and a bad count is an error even when the start
    // lies beyond the end.
    if (!(s >= 1) || !(n >= 0)) return "error 5";
    if (s > static_cast<long double>(t.size())) return "";
    // The cap keeps a count such as 1e30 within size_t, where the cast would otherwise be
    // undefined; substr then cuts at the end of the text.
    return std::string(t.substr(static_cast<size_t>(s) - 1, static_cast<size_t>(std::min<long double>(n, 1e6L))));
  };
  const auto got = [](const std::function<std::string_view()>& slice) -> std::string {
    try {
      return std::string(slice());
    } catch (const RunError& error) {
      return "error " + std::to_string(errorNumber(error.code));
    }
  };
  const std::string text = "abcdefgh";
  // 1e-4940 is subnormal in the 80-bit format: it is not zero, so it takes the rounding path and
  // ends as 0.
  const long double odd[] = {-0.0L, 0.4999L, 0.5L, -0.5L, 1e30L, -1e30L, NAN, 3.5L, 2.25L, 1e-4940L};
  // The views stop at 6 of the 8 bytes, so a slice running past its view would show further
  // letters.
  for (size_t length = 0; length <= 6; ++length) {
    const std::string_view t(text.data(), length);
    for (int s = -2; s <= 9; ++s) {
      for (int n = -2; n <= 9; ++n) {
        SCOPED_TRACE(std::to_string(length) + " " + std::to_string(s) + " " + std::to_string(n));
        const std::string want = expected(t, s, n);
        EXPECT_EQ(got([&] { return midBytes(t, s, n); }), want);
        EXPECT_EQ(got([&] { return midBytes(t, static_cast<long double>(s), static_cast<long double>(n)); }), want);
        // Both offsets round back to s and n, which sends the same whole numbers through the
        // rounding path.
        EXPECT_EQ(got([&] { return midBytes(t, s + 0.25L, n - 0.25L); }), expected(t, s + 0.25L, n - 0.25L));
      }
      const std::string wantLeft = s < 0 ? "error 5" : std::string(t.substr(0, static_cast<size_t>(s)));
      EXPECT_EQ(got([&] { return leftBytes(t, s); }), wantLeft);
      EXPECT_EQ(got([&] { return leftBytes(t, static_cast<long double>(s)); }), wantLeft);
      // Without the minimum, a count above the length would wrap the unsigned subtraction.
      const std::string wantRight =
          s < 0 ? "error 5" : std::string(t.substr(t.size() - std::min(t.size(), static_cast<size_t>(s))));
      EXPECT_EQ(got([&] { return rightBytes(t, s); }), wantRight);
      EXPECT_EQ(got([&] { return rightBytes(t, static_cast<long double>(s)); }), wantRight);
    }
    for (long double a : odd) {
      for (long double b : odd) {
        SCOPED_TRACE(hex(a) + " " + hex(b));
        EXPECT_EQ(got([&] { return midBytes(t, a, b); }), expected(t, a, b));
      }
    }
  }
}

}  // namespace
}  // namespace mesh
