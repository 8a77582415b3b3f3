#include "console/line_editor.h"

#include "console/console.h"
#include "console/entries.h"
#include "console/run_end.h"
#include "platform/encoding.h"

namespace mesh {

// Typing at the end of the entry and taking back its last character. Moving
// within the entry, overwriting and the other editing keys belong to the
// terminal's editor.
std::string editLine() {
  ConsoleDevice& device = consoleDevice();
  std::string entry;
  for (;;) {
    Key key = device.readKey ? device.readKey() : Key{KeyKind::Closed, {}};
    switch (key.kind) {
      case KeyKind::Character:
        if (key.bytes.empty()) break;
        if (entry.size() + key.bytes.size() > static_cast<size_t>(kEntryLimit)) {
          beep();
        } else {
          entry += key.bytes;
          writeText(key.bytes);
        }
        break;
      case KeyKind::Backspace:
        if (!entry.empty()) {
          // The last character is two bytes when the byte before its last one is a lead byte.
          size_t width = 1;
          for (size_t i = 0; i < entry.size(); i += width) {
            width = isShiftJisLead(static_cast<unsigned char>(entry[i])) && i + 1 < entry.size() ? 2 : 1;
          }
          entry.erase(entry.size() - width);
          eraseBack(static_cast<int>(width));
        }
        break;
      case KeyKind::Enter:
        writeText("\r\n");
        return entry;
      case KeyKind::InterruptLine:
        writeText("\r\n");
        interruptRun();
      case KeyKind::Interrupt:
        interruptRun();
      case KeyKind::Closed:
        closeRun();
      case KeyKind::Refused:
        beep();
        break;
      default:
        break;
    }
  }
}

}  // namespace mesh
