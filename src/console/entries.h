#pragma once
// The prompted entries: the prompt, typing the entry, refusal and asking again.
#include <string>
#include <string_view>

namespace mesh {

inline constexpr int kEntryLimit = 255;

/// Shows `prompt` alone and gives the typed text byte for byte.
std::string lineEntry(std::string_view prompt);
/// Shows `prompt` and "? " and gives one number; asks again until one is given.
double numberEntry(std::string_view prompt);
/// Shows `prompt` and "? " and gives one text field; asks again until one is given.
std::string stringEntry(std::string_view prompt);

/// Types one entry on the console after a prompt already shown (the line editor
/// on a terminal, a whole line otherwise); the entry ends with CR LF on the console.
std::string typeEntry();

}  // namespace mesh
