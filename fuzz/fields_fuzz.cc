// The field reader over arbitrary file bytes: text fields, number fields,
// whole lines and the end-of-file test, in an order the input chooses, on a
// file holding the rest of the input. Each read either gives a value and moves
// on, or stops the run with 54, 58 or 15; the end-of-file test answers as
// written: true at the end, or with only the final 0x1A left.
#include <cmath>
#include <cstdint>
#include <string>

#include "files/channels.h"
#include "fuzz_support.h"
#include "textforms/fields.h"

namespace {

using namespace mesh;
using namespace mesh::fuzz;

constexpr int kChannel = 1;

enum Operation { TextField, NumberField, Line, EndTest };

/// Only blanks, then the final mark, are left from `pos` on (or nothing at all).
bool onlyBlanksAndMark(std::string_view file, size_t pos) {
  if (pos >= file.size()) return true;
  if (file.back() != '\x1A') return false;
  return file.find_first_not_of(' ', pos) == file.size() - 1;
}

void readAll(std::string_view operations, std::string_view file) {
  const size_t limit = 2 * file.size() + 16;
  for (size_t step = 0; step < limit; ++step) {
    const auto operation = static_cast<Operation>(static_cast<unsigned char>(operations[step % operations.size()]) % 4);
    const auto before = static_cast<size_t>(position(kChannel));
    require(before <= file.size(), "the position stays within the file");
    if (operation == EndTest) {
      const bool expected = before >= file.size() || (file.size() - before == 1 && file.back() == '\x1A');
      require(atEndOfFile(kChannel) == expected, "the end-of-file test is true at the end or where only the final 0x1A is left");
      require(static_cast<size_t>(position(kChannel)) == before, "the end-of-file test consumes nothing");
      continue;
    }
    const bool fieldAtEnd = operation != Line && onlyBlanksAndMark(file, before);
    try {
      if (operation == TextField) {
        const std::string text = readStringField(kChannel);
        require(text.find('\r') == std::string::npos, "a text field holds no carriage return");
      } else if (operation == NumberField) {
        require(std::isfinite(readNumberField(kChannel)), "a number field is finite");
      } else {
        const std::string line = readLine(kChannel);
        require(line.find('\r') == std::string::npos, "a line holds no carriage return");
        require(line.size() <= kFieldLimit, "a line fits its limit");
      }
    } catch (const RunError& error) {
      require(error.code == ErrorCode::ReadPastEnd || error.code == ErrorCode::BadNumericField || error.code == ErrorCode::LineTooLong, "a read stops with 54, 58 or 15");
      require(error.code != ErrorCode::LineTooLong || file.size() - before > kFieldLimit, "15 only where more than 32767 bytes are left");
      require(!fieldAtEnd || error.code == ErrorCode::ReadPastEnd, "a field read at the end is error 54");
      throw;
    }
    require(!fieldAtEnd, "a field read at the end is error 54");
    require(static_cast<size_t>(position(kChannel)) > before, "a read moves on");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input{data, size};
  std::string operations(input.take(1 + input.byte() % 16));
  if (operations.empty()) operations.assign(1, static_cast<char>(TextField));
  const std::string file(input.rest());
  const fs::path path = scratch() / "fields.bin";
  writeFile(path, file);
  MemoryConsole console;
  runOnConsole(console, [&] {
    openForReading(kChannel, path.string());
    readAll(operations, file);
    closeChannels({kChannel});
  });
  return 0;
}
