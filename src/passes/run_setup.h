#pragma once
// What the run fixes before the first pass, and the mesh steps every pass uses.
// The run fills it; it lives here so that the passes below the run can read it.
#include <bit>
#include <cstdint>
#include <string>

namespace mesh {

static_assert(sizeof(long double) == 16 && __LDBL_MANT_DIG__ == 64,
              "extended precision must be the x87 80-bit format");

/// One latitude step of 1.5": the single nearest 1.5/3600, widened.
inline constexpr double latStep = static_cast<double>(static_cast<float>(0.0004166666767559945583343505859375));
/// One longitude step of 2.25": the single 0x3A23D70B, widened.
inline constexpr double lonStep = static_cast<double>(std::bit_cast<float>(uint32_t{0x3A23D70B}));
inline constexpr int windowHalfSteps = 280;

struct RunSetup {
  std::string mediumRoot;  ///< as typed
  std::string dataRoot;    ///< mediumRoot + "\data\"
  std::string outputName;  ///< as typed
  double inputLat = 0;     ///< the centre as typed, for the reports
  double inputLon = 0;
  double winLatMin = 0;
  double winLatMax = 0;
  double winLonMin = 0;
  double winLonMax = 0;
  bool geotiff = false;    ///< also write <name>.tif, the grid georeferenced
  bool overwrite = false;  ///< the command line: replace an existing set of outputs, once the new one is complete
};

}  // namespace mesh
