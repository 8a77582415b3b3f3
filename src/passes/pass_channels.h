#pragma once
// The channel numbers the runs open their files on (what a channel is:
// files/channels.h). A window's passes keep to one rule: a pass reads on 1
// and writes on 2, and the extraction keeps the catalogue open on 3 beside
// them through its whole loop. So no two of their files meet on one channel
// (error 52), and each pass closes what it opened before the next one begins.
#include "files/channels.h"

namespace mesh {

/// The file a pass reads: a sheet (the extraction), the point list read back
/// (the extent and the grid pass).
inline constexpr int inputChannel = 1;
/// The file a pass writes: the point list (the extraction), the grid file, the run log.
inline constexpr int outputChannel = 2;
/// The catalogue, open through the whole of the extraction.
inline constexpr int catalogueChannel = 3;
static_assert(inputChannel != outputChannel && inputChannel != catalogueChannel &&
                  outputChannel != catalogueChannel,
              "the extraction holds all three files at once");

/// The mosaic reads the catalogue whole on a channel of its own and closes it
/// before it opens any sheet.
inline constexpr int mosaicCatalogueChannel = 1;
/// Then each sheet takes a channel as it is opened and gives it back once it
/// is read: from the first of these upward, a channel given back being taken
/// again first. More sheets open at once than the channels hold: error 66.
inline constexpr int firstMosaicSheetChannel = 1;
inline constexpr int lastMosaicSheetChannel = kChannelCount;

}  // namespace mesh
