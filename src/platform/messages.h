#pragma once
// The command line's messages in the user's language, through the C
// library's message catalogues: the program holds them in English, the
// project's catalogue their translations. The console's and the files' texts
// never pass through here: they are the system's own.
#include <string>
#include <string_view>

namespace mesh {

/// Takes the language of the environment's locale (LC_ALL, LC_MESSAGES,
/// LANG) for the messages of `domain`, whose catalogues lie in `<the
/// program's directory>/locale` (a build tree) or else in `<the program's
/// directory>/<installed>` (installed: `installed` leads from the programs'
/// directory to the catalogues', whatever the prefix).
/// Translations come as CP932, the character set of every text inside.
void openMessageCatalogue(const char* domain, const char* installed);

/// `english` in the language taken (CP932); `english` itself without a
/// catalogue for that language.
const char* translated(const char* english);

/// The system's description of the error of the last call that failed
/// (strerror), in the locale's language and character set; empty when no
/// error is recorded.
std::string lastSystemError();

}  // namespace mesh
