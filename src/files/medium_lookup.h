#pragma once
// Files to read found as the discs' own file system found them: it ignored
// the case of names, and a CD mounted as it is shows them with a version
// (";1"). Names of files to write or delete are taken as spelled.
#include <string_view>

#include "files/file_names.h"

namespace mesh {

/// A file to read that is not there as spelled is looked up that way, and
/// `mapped` (the mapping of `name`, as built) becomes what was found. Never a
/// guess: several other spellings and none exact is error 55 naming them; a
/// path that cannot be followed is the error of its condition. The listings
/// read on the way are kept until forgetMediumListings.
void findOnMedium(std::string_view name, MappedName& mapped);
/// Forgets the listings kept: the channels do when they all close (at the end
/// of the run, and when the passes close every channel).
void forgetMediumListings();

}  // namespace mesh
