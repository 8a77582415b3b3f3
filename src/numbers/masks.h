#pragma once
// Numeric masks: "####", "####.#########", "#####.#".
#include <string>
#include <string_view>

namespace mesh {

/// Room for any masked text of a mask of up to 22 digit positions, and for the
/// overflow form.
inline constexpr int kMaskedCapacity = 48;

/// The first byte of the overflow form, which no masked text has.
inline constexpr char kOverflowMark = '%';
/// Writes the masked text of `value` (or its overflow form) into `out`
/// (kMaskedCapacity bytes of room) and returns its length; allocates nothing.
int writeMasked(char* out, double value, std::string_view mask);
/// The masked text of `value`, or its overflow form ("%" and the general form).
std::string formatMasked(double value, std::string_view mask);

}  // namespace mesh
