#pragma once
// Numeric masks: "####", "####.#########", "#####.#".
#include <string>
#include <string_view>

#include "textforms/print_items.h"

namespace mesh {

/// The masked text of `value`, or its overflow form ("%" and the general form).
std::string formatMasked(double value, std::string_view mask);
/// Appends the masked text to the target; join and zone separator write nothing.
void printMasked(OutputTarget target, std::string_view mask, double value, Separator separator);

}  // namespace mesh
