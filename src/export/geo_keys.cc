/*
 * Gives the GeoTIFF key tags, made once a process and then kept, either from a helper process's
 * answer or formed here with libgeotiff. formGeoKeyTags writes the keys into a TIFF in memory and
 * reads the resulting tags back out. The helper runs that same function and sends the result
 * through encodeGeoKeyTags to its standard output; decodeGeoKeyTags checks the whole answer before
 * the run takes it. The helper's state is one object shared by the run and the preload thread, so
 * taking the keys and stopping the helper both wait for that thread first.
 */
#include "export/geo_keys.h"

#include <geotiff/geotiffio.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <cstring>
#include <memory>

#include "console/console.h"
#include "export/tiff_libraries.h"
#include "platform/helper_process.h"
#include "platform/posix_files.h"

namespace mesh {
namespace {

constexpr int kTokyoDatum = 4301;  ///< EPSG: geographic, Tokyo datum, Bessel 1841

struct GeoKeyValue {
  geokey_t key;
  unsigned short value;
};
struct GeoKeyText {
  geokey_t key;
  const char* text;
};
constexpr GeoKeyValue kGeoKeyValues[] = {
    {GTModelTypeGeoKey, ModelGeographic},    {GTRasterTypeGeoKey, RasterPixelIsArea},
    {GeographicTypeGeoKey, kTokyoDatum},     {GeogAngularUnitsGeoKey, Angular_Degree},
};
constexpr GeoKeyText kGeoKeyTexts[] = {
    {GeogCitationGeoKey, "Tokyo"},
};
/// The GeoTIFF tags the files hold, whose definitions are libgeotiff's.
constexpr ttag_t kGeoTiffTags[] = {TIFFTAG_GEOTIEPOINTS, TIFFTAG_GEOPIXELSCALE, TIFFTAG_GEOKEYDIRECTORY,
                                   TIFFTAG_GEODOUBLEPARAMS, TIFFTAG_GEOASCIIPARAMS};

/// What marks the start of an answer (and its layout's version).
constexpr char kAnswerMark[] = "mesh50txt geokeys 1\n";
/// An answer is a few hundred bytes; a helper that takes longer than this
/// has gone wrong: the run makes the keys itself.
constexpr size_t kAnswerLimit = 64 * 1024;
constexpr int kAnswerSeconds = 30;

// Appends the value's bytes as they lie in memory, so the reader must take the same type at the
// same place.
template <typename Value>
void put(std::string& out, const Value& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
// A 32-bit length, then the bytes: "Tokyo|" becomes 4 + 6 = 10 bytes.
void putBytes(std::string& out, const void* bytes, size_t length) {
  put(out, static_cast<uint32_t>(length));
  out.append(static_cast<const char*>(bytes), length);
}

/// Reads an answer front to back; every take fails once the bytes run short.
struct AnswerReader {
  std::string_view left;
  template <typename Value>
  bool take(Value& value) {
    if (left.size() < sizeof value) return false;
    // Copied rather than cast, since a value can start at an odd offset in the answer.
    std::memcpy(&value, left.data(), sizeof value);
    left.remove_prefix(sizeof value);
    return true;
  }
  /// A length in bytes, then those bytes: whole items of `itemSize` bytes.
  bool takeBytes(std::string_view& bytes, size_t itemSize) {
    uint32_t length = 0;
    // The length is held against what is left before anyone allocates by it; 7 bytes of 2-byte
    // items are refused as well.
    if (!take(length) || length > left.size() || length % itemSize != 0) return false;
    bytes = left.substr(0, length);
    left.remove_prefix(length);
    return true;
  }
};

template <typename Value>
bool takeArray(AnswerReader& reader, std::vector<Value>& values) {
  std::string_view bytes;
  if (!reader.takeBytes(bytes, sizeof(Value))) return false;
  values.resize(bytes.size() / sizeof(Value));
  // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
  if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
  return true;
}

// `program` is kept as a pointer, not copied, so the text must outlive the helper's start.
// `started` is not cleared when the helper is stopped.
struct KeyHelper {
  const char* program = nullptr;
  HelperProcess process;
  bool started = false;
};
KeyHelper& keyHelper() {
  static KeyHelper helper;
  return helper;
}

}  // namespace

GeoKeyTags formGeoKeyTags(TiffTarget& target) {
  const GeoKeyCalls& geo = geoKeyCalls();
  geo.registerTags();  // the GeoTIFF tags, known to libtiff from here on
  MemoryTiff file;
  const TiffOpenOptions options = tiffOpenOptions(target);
  const TiffHandle tiff = openMemoryTiff(file, "w", options);
  if (!tiff) raiseTiffError(target);
  // Declared after `tiff`, so the keys are freed before the TIFF they refer to is closed.
  std::unique_ptr<GTIF, void (*)(GTIF*)> keys(geo.open(tiff.get()), geo.free);
  if (!keys) raiseTiffError(target);
  for (const GeoKeyValue& key : kGeoKeyValues) checkTiff(geo.set(keys.get(), key.key, TYPE_SHORT, 1, key.value), target);
  for (const GeoKeyText& key : kGeoKeyTexts) checkTiff(geo.set(keys.get(), key.key, TYPE_ASCII, 0, key.text), target);
  // Turns the keys set so far into the TIFF's tags; the reads below depend on it.
  checkTiff(geo.write(keys.get()), target);

  GeoKeyTags tags;
  // The fields go out in this table's order, which decodeGeoKeyTags checks index by index.
  for (ttag_t tag : kGeoTiffTags) {
    const TIFFField* field = libtiff().findField(tiff.get(), tag, TIFF_ANY);
    if (!field) raiseTiffError(target);
    tags.fields.push_back({tag, static_cast<int16_t>(libtiff().fieldReadCount(field)),
                           static_cast<int16_t>(libtiff().fieldWriteCount(field)),
                           static_cast<uint32_t>(libtiff().fieldDataType(field)),
                           libtiff().fieldPassCount(field) != 0, libtiff().fieldName(field)});
  }
  const std::optional<TagValues> directory = tagValuesOf(tiff.get(), TIFFTAG_GEOKEYDIRECTORY);
  if (!directory || directory->count == 0 || !directory->values) raiseTiffError(target);
  const auto* shorts = static_cast<const uint16_t*>(directory->values);
  // Copied, as the TIFF closes on return. Four header values and four for each of the five keys
  // make 24.
  tags.directory.assign(shorts, shorts + directory->count);
  // This tag may be missing, since none of the keys set above is a double; the directory and the
  // text may not.
  if (const std::optional<TagValues> doubles = tagValuesOf(tiff.get(), TIFFTAG_GEODOUBLEPARAMS);
      doubles && doubles->values) {
    const auto* values = static_cast<const double*>(doubles->values);
    tags.doubles.assign(values, values + doubles->count);
  }
  const std::optional<std::string_view> ascii = tagTextOf(tiff.get(), TIFFTAG_GEOASCIIPARAMS);
  if (!ascii) raiseTiffError(target);
  tags.ascii = *ascii;
  return tags;
}

// The mark takes 20 bytes and the count of fields 4, so the first field's tag starts at byte 24.
// The order and types here must stay in step with decodeGeoKeyTags.
std::string encodeGeoKeyTags(const GeoKeyTags& tags) {
  std::string out = kAnswerMark;
  put(out, static_cast<uint32_t>(tags.fields.size()));
  for (const GeoTiffField& field : tags.fields) {
    put(out, field.tag);
    put(out, field.readCount);
    put(out, field.writeCount);
    put(out, field.type);
    put(out, static_cast<uint8_t>(field.passCount));
    putBytes(out, field.name.data(), field.name.size());
  }
  putBytes(out, tags.directory.data(), tags.directory.size() * sizeof(uint16_t));
  putBytes(out, tags.doubles.data(), tags.doubles.size() * sizeof(double));
  putBytes(out, tags.ascii.data(), tags.ascii.size());
  return out;
}

// `tags` is changed only on success: everything is read into `got` and moved over at the end.
bool decodeGeoKeyTags(std::string_view bytes, GeoKeyTags& tags) {
  const std::string_view mark = kAnswerMark;
  if (bytes.substr(0, mark.size()) != mark) return false;
  AnswerReader reader{bytes.substr(mark.size())};
  GeoKeyTags got;
  uint32_t fields = 0;
  // Also keeps the index into kGeoTiffTags below within the table.
  if (!reader.take(fields) || fields != std::size(kGeoTiffTags)) return false;
  for (uint32_t i = 0; i < fields; ++i) {
    GeoTiffField field;
    uint8_t passCount = 0;
    std::string_view name;
    if (!reader.take(field.tag) || !reader.take(field.readCount) || !reader.take(field.writeCount) ||
        !reader.take(field.type) || !reader.take(passCount) || !reader.takeBytes(name, 1) || passCount > 1 ||
        field.tag != kGeoTiffTags[i])
      return false;
    field.passCount = passCount != 0;
    field.name = name;
    got.fields.push_back(std::move(field));
  }
  std::string_view ascii;
  // Bytes left over, an empty directory or a NUL within the text refuse the answer too.
  if (!takeArray(reader, got.directory) || !takeArray(reader, got.doubles) || !reader.takeBytes(ascii, 1) ||
      !reader.left.empty() || got.directory.empty() || ascii.find('\0') != std::string_view::npos)
    return false;
  got.ascii = ascii;
  tags = std::move(got);
  return true;
}

int geoKeyHelperMain() {
  try {
    TiffTarget target;
    target.name = "geokeys";
    // The answer is complete before its first byte is written, so a failure in making the keys
    // sends nothing.
    const std::string answer = encodeGeoKeyTags(formGeoKeyTags(target));
    size_t written = 0;
    return writeFile(1, answer, written) == 0 ? 0 : 1;
  } catch (...) {
    return 1;  // the run makes the keys itself, and tells what it meets
  }
}

void useGeoKeyHelper(const char* program) { keyHelper().program = program; }

// Does nothing once a helper has started; after a failed start, `started` stays false and a later
// call tries again.
void startGeoKeyHelper() {
  KeyHelper& helper = keyHelper();
  if (helper.started || !helper.program) return;
  if (startHelperProcess(helper.program, kGeoKeyHelperArgument, helper.process) != 0) return;
  helper.started = true;
}

void stopGeoKeyHelper() {
  // Without this wait the thread could start a helper after the stop, and nothing here would end
  // it.
  awaitTiffPreload();
  stopHelperProcess(keyHelper().process);
}

bool geoKeyHelperStarted() { return keyHelper().started; }

const GeoKeyTags& geoKeyTags(TiffTarget& target) {
  static GeoKeyTags tags;
  static bool made = false;
  if (made) return tags;
  awaitTiffPreload();  // the thread that may have started the helper
  KeyHelper& helper = keyHelper();
  std::string answer;
  // Each step runs only if the one before it succeeded; a refused answer leaves `tags` empty for
  // the fallback.
  if (!helper.started || !helperAnswer(helper.process, answer, kAnswerLimit, kAnswerSeconds) ||
      !decodeGeoKeyTags(answer, tags)) {
    // A signal that cut the wait short ends the run, as at any step.
    takeInPendingSignals();
    tags = formGeoKeyTags(target);
  }
  // Set last, so that when formGeoKeyTags throws, the next call makes the keys anew instead of
  // returning empty ones.
  made = true;
  return tags;
}

}  // namespace mesh
