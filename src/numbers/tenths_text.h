#pragma once
// The general form of a single that is a whole number of tenths, from the
// integer: the elevations of a grid, without extracting digits from the binary.
namespace mesh {

/// The bytes of writeGeneral(out, value, NumberKind::Single), into the same
/// room. A value that is, bit for bit, the single nearest a whole number of
/// tenths below 100 000 in magnitude goes a short way: six digits hold every
/// such number, so its general form is the tenths exactly (a test compares
/// every one of them with the digits extracted). Any other goes the general way.
int writeSingleGeneral(char* out, float value);

}  // namespace mesh
