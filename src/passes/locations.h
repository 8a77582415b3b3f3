#pragma once
// The location numbers of the run's steps, shown in the error and interruption
// reports (as "[201行]", and "[line 201]" on the English command line).
// One fixed number per step: hundreds name the stage, units the step. A
// number keeps its meaning once given: a report names the step by it.
namespace mesh::loc {

// The run: greeting, dialogue, the passes in order, the acknowledgement.
inline constexpr unsigned reserveGrid = 101, titleLine1 = 102, titleLine2 = 103,
                          mediumEntry = 104, dataRoot = 105, rangeLine = 106, centreLine = 107,
                          latEntry = 108, lonEntry = 109, cutWindow = 110, nameEntry = 111,
                          extraction = 112, extent = 113, grid = 114, runLog = 115,
                          emptyLine = 116, finalEntry = 117, end = 118,
                          outputCheck = 119,  // the command line's check of its outputs
                          geoTiff = 120,      // between the grid pass and the run log
                          tooLargeEntry = 121, tooLargeEnd = 122,
                          placeOutputs = 123;  // the command line puts its outputs in place
// Extraction: catalogue and point list, the catalogue loop, a sheet, its rows and columns.
inline constexpr unsigned openCatalogue = 201, createPointList = 202, catalogueEnd = 203,
                          readRecord = 204, sheetDirectory = 205, showCode = 206,
                          bounds = 207, touches = 208, showSheet = 209, openSheet = 210,
                          readHeader = 211, readRow = 212, rowLatitude = 213, rowInside = 214,
                          showRow = 215, columnValue = 216, noData = 217, elevation = 218,
                          columnLongitude = 219, writePoint = 220, closeSheet = 221,
                          closeExtraction = 222;
// Extent.
inline constexpr unsigned extentTitle = 301, openExtent = 302, startExtremes = 303,
                          extentEnd = 304, readPoint = 305, extremes = 306, closeExtent = 307,
                          centre = 308, showCentre = 309, centreRadians = 310,
                          lonLength = 311, latLength = 312, showLengths = 313, counts = 314,
                          sizeTest = 315;
// Grid.
inline constexpr unsigned gridTitle = 401, clearGrid = 402, openGrid = 403, gridEnd = 404,
                          readGridLine = 405, cutLine = 406, cellIndex = 407, storeCell = 408,
                          closeGridList = 409, createGridFile = 410, writeRow = 411,
                          writeCell = 412, closeGrid = 413, deletePointList = 414;
// Run log.
inline constexpr unsigned createLog = 501, writeLog = 502, closeLog = 503;
// GeoTIFF: the file, its tags and keys, its rows, the directory, the check of what was written.
inline constexpr unsigned createGeoTiff = 601, geoTiffTags = 602, writeGeoTiffRow = 603,
                          closeGeoTiff = 604, checkGeoTiff = 605;
// Mosaic: the catalogue, the area, the file, the sheets' rows, the levels, the layout.
inline constexpr unsigned mosaicCatalogue = 701, mosaicRecord = 702, mosaicArea = 703,
                          createMosaic = 704, openMosaicSheet = 705, mosaicSheetRow = 706,
                          mosaicCells = 707, mosaicTiles = 708, mosaicLayout = 709,
                          mosaicCopy = 710, closeMosaic = 711, checkMosaic = 712;

}  // namespace mesh::loc
