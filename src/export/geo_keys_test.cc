// The GeoTIFF's keys as libgeotiff makes them, and the helper's answer that
// carries them from its process to the run's.
#include "export/geo_keys.h"

#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <string>

#include <gtest/gtest.h>

namespace mesh {
namespace {

bool sameTags(const GeoKeyTags& a, const GeoKeyTags& b) {
  if (a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const GeoTiffField &x = a.fields[i], &y = b.fields[i];
    if (x.tag != y.tag || x.readCount != y.readCount || x.writeCount != y.writeCount || x.type != y.type ||
        x.passCount != y.passCount || x.name != y.name)
      return false;
  }
  return a.directory == b.directory && a.doubles == b.doubles && a.ascii == b.ascii;
}

GeoKeyTags formedHere() {
  TiffTarget target;
  target.name = "keys";
  return formGeoKeyTags(target);
}

TEST(GeoKeyTags, LibgeotiffsKeysOfTheTokyoDatum) {
  const GeoKeyTags tags = formedHere();
  // The directory's header (version 1, revision 1.0) and the five keys: four
  // numbers, the citation in the texts' tag.
  ASSERT_GE(tags.directory.size(), 4u);
  EXPECT_EQ(tags.directory[0], 1);
  EXPECT_EQ(tags.directory[1], 1);
  EXPECT_EQ(tags.directory[2], 0);
  EXPECT_EQ(tags.directory[3], 5);
  EXPECT_EQ(tags.directory.size(), 4u + 4u * 5u);
  EXPECT_TRUE(tags.doubles.empty());
  EXPECT_EQ(tags.ascii, "Tokyo|");
  ASSERT_EQ(tags.fields.size(), 5u);
  EXPECT_EQ(tags.fields[2].tag, static_cast<uint32_t>(TIFFTAG_GEOKEYDIRECTORY));
  EXPECT_EQ(tags.fields[2].type, static_cast<uint32_t>(TIFF_SHORT));
  EXPECT_EQ(tags.fields[4].type, static_cast<uint32_t>(TIFF_ASCII));
}

TEST(GeoKeyAnswer, CarriesTheKeysWholeAndNothingElse) {
  const GeoKeyTags tags = formedHere();
  const std::string answer = encodeGeoKeyTags(tags);
  GeoKeyTags got;
  ASSERT_TRUE(decodeGeoKeyTags(answer, got));
  EXPECT_TRUE(sameTags(got, tags));

  // A helper that died half way, wrote more, or is another program's.
  for (size_t length = 0; length < answer.size(); ++length) {
    GeoKeyTags cut;
    EXPECT_FALSE(decodeGeoKeyTags(std::string_view(answer).substr(0, length), cut)) << length;
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string otherMark = answer, otherTag = answer;
  otherMark[0] = 'M';
  // The first field's tag, right after the mark and the count of fields.
  otherTag[std::string_view("mesh50txt geokeys 1\n").size() + 4] ^= 1;
  const Case cases[] = {
      {"a byte more", answer + '\0'},
      {"another mark", otherMark},
      {"another tag", otherTag},
  };
  for (const Case& c : cases) {
    GeoKeyTags refused;
    EXPECT_FALSE(decodeGeoKeyTags(c.bytes, refused)) << c.what;
  }
}

}  // namespace
}  // namespace mesh
