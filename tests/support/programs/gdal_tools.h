#pragma once
// GDAL's tools and Python bindings for the tests that read the program's
// GeoTIFFs back, and shell commands with their output.
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "shell_words.h"

namespace mesh::testing {

/// A Python 3 with GDAL's bindings, where GDAL's tools are installed too.
inline std::optional<std::string> gdalPython() {
  if (std::system("command -v gdalinfo >/dev/null 2>&1") != 0) return std::nullopt;
  // Debian's bindings belong to its own Python, which a PATH may put behind another.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = support::shellWord(python) + " -c 'from osgeo import gdal_array' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return std::string(python);
  }
  return std::nullopt;
}

/// The output of a shell command (standard error with it) and its exit status (-1: no exit).
struct CommandRun {
  std::string output;
  int status = -1;
};
inline CommandRun runShell(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"cannot start: " + command, -1};
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

/// The output of `command` and whether it exited 0.
inline std::pair<std::string, bool> runCommand(const std::string& command) {
  CommandRun run = runShell(command);
  return {std::move(run.output), run.status == 0};
}

}  // namespace mesh::testing
