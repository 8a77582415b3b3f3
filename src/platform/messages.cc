/*
 * Sets up gettext for one message domain and fetches translations and system error texts.
 * openMessageCatalogue has to run before translated can find that domain's catalogue.
 */
#include "platform/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace mesh {
namespace {

/// The directory of the running program (from /proc/self/exe); empty when unknown.
std::string programDirectory() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink neither ends the text with a NUL nor reports a cut, so a result that fills the buffer
  // counts as unknown.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

bool isDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void openMessageCatalogue(const char* domain, const char* installed) {
  std::setlocale(LC_MESSAGES, "");
  const std::string directory = programDirectory();
  const std::string beside = directory + "/locale";
  const std::string catalogues = isDirectory(beside) ? beside : directory + "/" + installed;
  bindtextdomain(domain, catalogues.c_str());
  // Without this, gettext would convert translations to the locale's own character set.
  bind_textdomain_codeset(domain, "CP932");
  textdomain(domain);
}

const char* translated(const char* english) { return gettext(english); }

std::string lastSystemError() {
  const int error = errno;
  return error == 0 ? std::string() : std::string(std::strerror(error));
}

}  // namespace mesh
