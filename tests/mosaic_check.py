"""Reads a mosaic back with GDAL: its size, georeferencing, no data, tiles and
overviews, GDAL's own verdict on its cloud-optimized layout, and its cells
against GDAL's reading of the sheet files (its JDEM driver).

    mosaic_check.py NAME.tif COLUMNS ROWS WEST NORTH SHEET.mem...

Prints what it compared; exits 1 with the reasons when something disagrees.
"""
import sys

import numpy as np
from osgeo import gdal, osr
from osgeo_utils.samples import validate_cloud_optimized_geotiff

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from geotiff_check import NO_SHEET, NODATA, cell_faults  # noqa: E402

gdal.UseExceptions()


def main(tif, columns, rows, west, north, sheets):
    faults = []
    ds = gdal.Open(tif)
    band = ds.GetRasterBand(1)
    if (ds.RasterXSize, ds.RasterYSize) != (columns, rows):
        faults.append("size %d x %d, not %d x %d" % (ds.RasterXSize, ds.RasterYSize, columns, rows))
    gt = ds.GetGeoTransform()
    expected = (west, 1 / 1600, 0, north, 0, -1 / 2400)
    if max(abs(a - b) for a, b in zip(gt, expected)) > 1e-12:
        faults.append("geotransform %r, not %r" % (gt, expected))
    srs = osr.SpatialReference(wkt=ds.GetProjection())
    if (srs.GetAuthorityName(None), srs.GetAuthorityCode(None)) != ("EPSG", "4301"):
        faults.append("coordinate system %s" % ds.GetProjection())
    if band.GetNoDataValue() != NODATA or band.DataType != gdal.GDT_Float32:
        faults.append("nodata %r, type %r" % (band.GetNoDataValue(), band.DataType))
    structure = ds.GetMetadata("IMAGE_STRUCTURE")
    if structure.get("COMPRESSION") != "DEFLATE" or structure.get("PREDICTOR") != "3":
        faults.append("image structure %r" % structure)

    # Overviews down to one tile, each half the one before, all tiled alike.
    sizes = []
    width, height = columns, rows
    while width > 256 or height > 256:
        width, height = (width + 1) // 2, (height + 1) // 2
        sizes.append((width, height))
    got = [(band.GetOverview(i).XSize, band.GetOverview(i).YSize) for i in range(band.GetOverviewCount())]
    if got != sizes:
        faults.append("overviews %r, not %r" % (got, sizes))
    for level in [band] + [band.GetOverview(i) for i in range(band.GetOverviewCount())]:
        if level.GetBlockSize() != [256, 256] or level.GetNoDataValue() != NODATA:
            faults.append("a level of %d x %d has blocks %r, nodata %r"
                          % (level.XSize, level.YSize, level.GetBlockSize(), level.GetNoDataValue()))
    if band.GetOverviewCount():
        # The first overview: each cell the mean of the 2 x 2 cells with data under it.
        full = band.ReadAsArray().astype(np.float64)
        ovr = band.GetOverview(0).ReadAsArray()
        padded = np.full((2 * ovr.shape[0], 2 * ovr.shape[1]), np.nan)
        padded[:rows, :columns] = np.where(full == NODATA, np.nan, full)
        blocks = padded.reshape(ovr.shape[0], 2, ovr.shape[1], 2)
        held = (~np.isnan(blocks)).sum(axis=(1, 3))
        with np.errstate(invalid="ignore"):
            mean = np.where(held > 0, np.nansum(blocks, axis=(1, 3)) / np.maximum(held, 1), NODATA)
        if not np.array_equal(mean.astype(np.float32), ovr):
            faults.append("%d cells of the first overview are not the means under them"
                          % np.count_nonzero(mean.astype(np.float32) != ovr))

    warnings, errors, _ = validate_cloud_optimized_geotiff.validate(ds, full_check=True)
    faults += ["cloud-optimized layout: " + e for e in errors]

    # GDAL's own reading of the sheets over the same cells.
    vrt = gdal.BuildVRT("/vsimem/sheets.vrt", sheets, VRTNodata=NO_SHEET, srcNodata="None")
    cut = gdal.Translate("/vsimem/cut.tif", vrt, projWin=[gt[0], gt[3], gt[0] + gt[1] * columns, gt[3] + gt[5] * rows])
    theirs = cut.GetRasterBand(1).ReadAsArray()
    ours = band.ReadAsArray()
    if theirs.shape != ours.shape:
        faults.append("GDAL's cut is %r" % (theirs.shape,))
    else:
        found, valued, _ = cell_faults(ours, theirs, ours != np.float32(NODATA))
        faults += found
        print("%d x %d cells, %d overviews, %d with a value, %d without a sheet, layout: %s"
              % (columns, rows, len(got), np.count_nonzero(valued), np.count_nonzero(theirs == np.float32(NO_SHEET)),
                 "cloud-optimized" if not errors else "not cloud-optimized"))
    for warning in warnings:
        print("warning:", warning)
    for fault in faults:
        print("fault:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    a = sys.argv
    sys.exit(main(a[1], int(a[2]), int(a[3]), float(a[4]), float(a[5]), a[6:]))
