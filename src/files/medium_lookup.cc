#include "files/medium_lookup.h"

#include <cerrno>
#include <string>
#include <utility>

#include "console/errors.h"
#include "files/file_conditions.h"
#include "platform/encoding.h"
#include "platform/name_lookup.h"
#include "texts/system_texts.h"

namespace mesh {
namespace {

/// The listings of the medium's directories that names were looked up in.
DirectoryListings& mediumListings() {
  static DirectoryListings listings;
  return listings;
}

}  // namespace

void findOnMedium(std::string_view name, MappedName& mapped) {
  FoundPath found = findIgnoringCase(mapped.path, mediumListings());
  // Back from the file system's encoding (that of the console) for the reports.
  auto shown = [](const std::string& path) { return fromConsoleCharset(path).bytes; };
  if (found.path != mapped.path) {
    mapped.shown = shown(found.path);
    mapped.path = std::move(found.path);
  }
  if (found.error == ENOTUNIQ) {
    std::string names;
    for (const std::string& candidate : found.candidates) {
      if (!names.empty()) names += hinttext::nameSeparator;
      names += shown(candidate);
    }
    RunError ambiguous;
    ambiguous.code = ErrorCode::BadFileName;
    ambiguous.file = name;
    ambiguous.opened = mapped.shown;
    ambiguous.hint = Hint::SpellingsDiffer;
    ambiguous.hintSubjects = {std::move(names)};
    raiseError(std::move(ambiguous));
  }
  if (found.error != 0) raiseFileCondition(found.error, FileAction::Reading, name, mapped.shown);
}

void forgetMediumListings() { mediumListings().entries.clear(); }

}  // namespace mesh
