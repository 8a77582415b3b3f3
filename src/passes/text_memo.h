#pragma once
// What a pass derives from a short text of the point list (a coordinate, an
// elevation), kept for the next time the same text comes: the point list is a
// raster, so a row repeats one latitude text hundreds of times and every row
// repeats the same longitude texts. The derivations are pure functions of the
// text's bytes, so a text found here gives exactly what converting it again
// would give. Direct-mapped: each slot keeps the last text that landed in it,
// and any other text there is a miss.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mesh {

template <typename Value, size_t Slots>
class TextMemo {
  static_assert((Slots & (Slots - 1)) == 0, "a power of two");

 public:
  /// Longer texts are never kept: find misses them, recall derives them
  /// every time.
  static constexpr size_t kTextLimit = 16;

  /// The value kept for exactly these bytes; on a miss, what `derive(text)`
  /// gives, kept for the next time (nothing is kept when derive raises). The
  /// reference lives until the next recall or store.
  template <typename Derive>
  const Value& recall(std::string_view text, Derive&& derive) {
    if (const Value* known = find(text)) return *known;
    return store(text, derive(text));
  }

  /// The value kept for exactly these bytes, or nullptr.
  const Value* find(std::string_view text) const {
    Key key;
    if (!keyOf(text, key)) return nullptr;
    const Slot& slot = slots_[slotOf(key)];
    return slot.key == key ? &slot.value : nullptr;
  }
  /// Keeps `value` for these bytes and gives the value kept (for a text too
  /// long to keep, a copy that lives until the next store).
  const Value& store(std::string_view text, const Value& value) {
    Key key;
    if (!keyOf(text, key)) {
      spare_ = value;
      return spare_;
    }
    Slot& slot = slots_[slotOf(key)];
    slot.key = key;
    slot.value = value;
    return slot.value;
  }

 private:
  /// The bytes (as keyOf loads them) and the length: two texts have equal
  /// keys exactly when they have the same bytes.
  struct Key {
    uint64_t low = 0;
    uint64_t high = 0;
    uint64_t length = ~uint64_t{0};  // an empty slot matches no text
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    Value value{};
  };

  /// Two loads that together cover every byte (overlapping where the text is
  /// shorter than both): with the length they tell the text apart from every
  /// other, and they read nothing outside it.
  static bool keyOf(std::string_view text, Key& key) {
    const size_t n = text.size();
    if (n > kTextLimit) return false;
    const char* p = text.data();
    key.length = n;
    if (n >= 8) {
      key.low = load<uint64_t>(p);
      key.high = load<uint64_t>(p + n - 8);
    } else if (n >= 4) {
      key.low = load<uint32_t>(p);
      key.high = load<uint32_t>(p + n - 4);
    } else {
      key.low = 0;
      for (size_t i = 0; i < n; ++i) key.low = key.low << 8 | static_cast<unsigned char>(p[i]);
      key.high = 0;
    }
    return true;
  }
  template <typename Word>
  static uint64_t load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  static size_t slotOf(const Key& key) {
    const uint64_t mixed = (key.low ^ (key.high * 0x9E3779B97F4A7C15u) ^ key.length) * 0xBF58476D1CE4E5B9u;
    return static_cast<size_t>(mixed >> 40) & (Slots - 1);
  }

  std::array<Slot, Slots> slots_{};
  Value spare_{};  ///< the value stored last for a text too long to keep
};

}  // namespace mesh
