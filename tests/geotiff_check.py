"""Reads a conversion's GeoTIFF back with GDAL and holds it against GDAL's own
reading of the sheet files (its JDEM driver) and against the grid file.

    geotiff_check.py NAME.tif NAME.txt SHEET.mem...

Prints what it compared; exits 1 with the reasons when something disagrees.
"""
import json
import subprocess
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

NODATA = -9999.0
# What the JDEM driver gives for "-9999": the tenths times 0.1 in single precision.
SHEET_NODATA = np.float32(-9999) * np.float32(0.1)
# What the VRT holds where no sheet lies.
NO_SHEET = -99999.0


def ulp_distance(a, b):
    """Units in the last place of a single between a and b, elementwise."""
    def ordered(x):
        bits = x.astype(np.float32).view(np.int32).astype(np.int64)
        return np.where(bits < 0, -(bits & 0x7FFFFFFF), bits)
    return np.abs(ordered(a) - ordered(b))


def cell_faults(ours, theirs, filled):
    """Our cells against GDAL's reading of the sheets: the faults, where GDAL
    has a value, and how many units apart the cells with values on both sides are."""
    faults = []
    valued = (theirs != np.float32(NO_SHEET)) & (theirs != SHEET_NODATA)
    if not np.array_equal(valued, filled):
        faults.append("nodata in %d cells where GDAL has a value, a value in %d where it has none"
                      % (np.count_nonzero(valued & ~filled), np.count_nonzero(filled & ~valued)))
    distance = np.where(valued & filled, ulp_distance(ours, theirs), 0)
    if distance.max() > 1:
        faults.append("%d cells more than one unit apart from GDAL's" % np.count_nonzero(distance > 1))
    return faults, valued, distance


def band_faults(band, what):
    """The band as GIS tools show it: the elevation, in metres, above Tokyo Bay mean sea level."""
    faults = []
    if band.get("unit") != "m":
        faults.append("%s: unit %r" % (what, band.get("unit")))
    if band.get("description") != "elevation":
        faults.append("%s: description %r" % (what, band.get("description")))
    if band.get("metadata", {}).get("", {}).get("VERTICAL_DATUM") != "Tokyo Bay mean sea level":
        faults.append("%s: band metadata %r" % (what, band.get("metadata")))
    return faults


def gis_tool_faults(tif):
    """The README's gdalwarp line and a cloud-optimised copy: both run, the warp
    alike whether GDAL is asked to read vertical keys or not, the copy with the
    same cells, band description and unit."""
    faults = []
    warped = {}
    for compound in ("NO", "YES"):
        out = "/vsimem/warped_%s.tif" % compound
        gdal.SetConfigOption("GTIFF_REPORT_COMPD_CS", compound)
        try:
            ds = gdal.Warp(out, tif, dstSRS="EPSG:6668", xRes=1 / 1600, yRes=1 / 2400, resampleAlg="bilinear")
            warped[compound] = (ds.GetGeoTransform(), ds.GetRasterBand(1).ReadAsArray())
        finally:
            gdal.SetConfigOption("GTIFF_REPORT_COMPD_CS", None)
    (gt_no, cells_no), (gt_yes, cells_yes) = warped["NO"], warped["YES"]
    if gt_no != gt_yes or not np.array_equal(cells_no, cells_yes):
        faults.append("gdalwarp -t_srs EPSG:6668 differs when GDAL reads vertical keys: %r, %r" % (gt_no, gt_yes))
    if abs(gt_no[1] - 1 / 1600) > 1e-15 or abs(gt_no[5] + 1 / 2400) > 1e-15:
        faults.append("gdalwarp's cell size %r x %r" % (gt_no[1], gt_no[5]))
    cog = gdal.Translate("/vsimem/cog.tif", tif, format="COG")
    source = gdal.Open(tif)
    if not np.array_equal(cog.GetRasterBand(1).ReadAsArray().view(np.uint32),
                          source.GetRasterBand(1).ReadAsArray().view(np.uint32)):
        faults.append("the COG's cells differ")
    faults += band_faults(gdal.Info(cog, format="json")["bands"][0], "COG")
    return faults


def main(tif, txt, sheets):
    faults = []

    info = json.loads(subprocess.run(["gdalinfo", "-json", tif], check=True, capture_output=True, text=True).stdout)
    srs = osr.SpatialReference(wkt=info["coordinateSystem"]["wkt"])
    if (srs.GetAuthorityName(None), srs.GetAuthorityCode(None)) != ("EPSG", "4301"):
        faults.append("coordinate system %s:%s, not EPSG:4301" % (srs.GetAuthorityName(None), srs.GetAuthorityCode(None)))
    band = info["bands"][0]
    if band["type"] != "Float32":
        faults.append("band type " + band["type"])
    if band.get("noDataValue") != NODATA:
        faults.append("nodata %r" % band.get("noDataValue"))
    structure = info["metadata"].get("IMAGE_STRUCTURE", {})
    if structure.get("COMPRESSION") != "DEFLATE" or structure.get("PREDICTOR", "3") != "3":
        faults.append("image structure %r" % structure)
    if info["metadata"].get("", {}).get("AREA_OR_POINT") != "Area":
        faults.append("not pixel-is-area: %r" % info["metadata"].get(""))
    faults += band_faults(band, "gdalinfo")
    faults += gis_tool_faults(tif)

    # The grid file: its rows and columns, and the value of every cell a point filled.
    with open(txt, "rb") as f:
        lines = f.read().rstrip(b"\x1a").split(b"\r\n")[:-1]
    grid_text = [line.split(b" ") for line in lines]
    rows, cols = len(grid_text), len(grid_text[0])
    if info["size"] != [cols, rows]:
        faults.append("size %r, the grid file %d x %d" % (info["size"], cols, rows))

    ours_ds = gdal.Open(tif)
    ours = ours_ds.GetRasterBand(1).ReadAsArray()
    gt = ours_ds.GetGeoTransform()
    filled = ours != np.float32(NODATA)
    text_values = np.array([[np.float32(float(cell)) for cell in row] for row in grid_text], dtype=np.float32)
    if not np.array_equal(np.where(filled, ours, 0), text_values):
        faults.append("%d cells differ from the grid file" % np.count_nonzero(np.where(filled, ours, 0) != text_values))

    # GDAL's own route: a VRT over the sheets, cut to the GeoTIFF's bounds.
    vrt = gdal.BuildVRT("/vsimem/sheets.vrt", sheets, VRTNodata=NO_SHEET, srcNodata="None")
    bounds = [gt[0], gt[3], gt[0] + gt[1] * ours_ds.RasterXSize, gt[3] + gt[5] * ours_ds.RasterYSize]
    # Our pixels must be the sheets' own: our origin whole pixels away from the
    # VRT's, the same pixel size (gdal_translate would otherwise cut between them).
    vgt = vrt.GetGeoTransform()
    for ours_at, theirs_at, step in ((gt[0], vgt[0], vgt[1]), (gt[3], vgt[3], vgt[5])):
        off = theirs_at + round((ours_at - theirs_at) / step) * step - ours_at
        if abs(off) > 1e-9:
            faults.append("origin %r is %g degrees off the sheets' pixels" % (ours_at, off))
    if abs(gt[1] - vgt[1]) * ours_ds.RasterXSize > 1e-9 or abs(gt[5] - vgt[5]) * ours_ds.RasterYSize > 1e-9:
        faults.append("pixel size %r x %r, the sheets' %r x %r" % (gt[1], gt[5], vgt[1], vgt[5]))
    cut = gdal.Translate("/vsimem/cut.tif", vrt, projWin=bounds)
    theirs = cut.GetRasterBand(1).ReadAsArray()
    cut_gt = cut.GetGeoTransform()
    if (cut.RasterXSize, cut.RasterYSize) != (ours_ds.RasterXSize, ours_ds.RasterYSize):
        faults.append("GDAL's cut is %d x %d" % (cut.RasterXSize, cut.RasterYSize))
    elif max(abs(a - b) for a, b in zip(gt, cut_gt)) > 1e-9:
        faults.append("geotransform %r, GDAL's cut %r" % (gt, cut_gt))
    else:
        found, valued, distance = cell_faults(ours, theirs, filled)
        faults += found
        print("%d x %d cells, %d with a value, %d one unit apart from GDAL's, %d without a sheet"
              % (cols, rows, np.count_nonzero(valued), np.count_nonzero(distance == 1),
                 np.count_nonzero(theirs == np.float32(NO_SHEET))))

    for fault in faults:
        print("fault:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
