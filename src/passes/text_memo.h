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
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

namespace mesh {

template <typename Value, size_t Slots, size_t TextLimit = 16>
class TextMemo {
  static_assert((Slots & (Slots - 1)) == 0, "a power of two");
  static_assert(TextLimit <= 16);

 public:
  /// Longer texts are never kept: find misses them, recall derives them
  /// every time.
  static constexpr size_t kTextLimit = TextLimit;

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
  struct WideKey {
    uint64_t low = 0;
    uint64_t high = 0;
    uint64_t length = ~uint64_t{0};  // an empty slot matches no text
    bool operator==(const WideKey&) const = default;
  };
  /// Texts of at most 7 bytes (elevations): the bytes in the low seven bytes of
  /// one word, the length in the top one, so that a slot of a small value takes
  /// 16 bytes and many slots stay in the cache. ~0 (length 255) is no text.
  static constexpr bool kShort = TextLimit <= 7;
  using Key = std::conditional_t<kShort, uint64_t, WideKey>;
  static constexpr Key emptyKey() {
    if constexpr (kShort) {
      return ~uint64_t{0};
    } else {
      return WideKey{};
    }
  }
  struct Slot {
    Key key = emptyKey();
    Value value{};
  };

  /// Loads that together cover every byte (overlapping where the text is
  /// shorter than both): with the length they tell the text apart from every
  /// other, and they read nothing outside it.
  static bool keyOf(std::string_view text, Key& key) {
    const size_t n = text.size();
    if (n > kTextLimit) return false;
    const char* p = text.data();
    if constexpr (kShort) {
      uint64_t bytes = 0;
      if (n >= 4) {
        // Bytes 4 to n - 1 are the top n - 4 bytes of the last four.
        bytes = load<uint32_t>(p);
        if (n > 4) bytes |= (load<uint32_t>(p + n - 4) >> (8 * (8 - n))) << 32;
      } else {
        for (size_t i = 0; i < n; ++i) bytes |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
      }
      key = bytes | uint64_t{n} << 56;
    } else {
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
    if constexpr (kShort) {
      return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 40) & (Slots - 1);
    } else {
      const uint64_t mixed = (key.low ^ (key.high * 0x9E3779B97F4A7C15u) ^ key.length) * 0xBF58476D1CE4E5B9u;
      return static_cast<size_t>(mixed >> 40) & (Slots - 1);
    }
  }

  std::array<Slot, Slots> slots_{};
  Value spare_{};  ///< the value stored last for a text too long to keep
};

/// A pass's memos, their memory taken when the pass begins (so that a
/// shortage of it is met there, as with any table of the pass) but their
/// slots set up only when a text first asks for them: the common lines are
/// read from the lines kept (known_lines.h) and never ask, and slots never
/// set up are pages the run never touches.
template <typename Memos>
struct ReservedMemos {
  static_assert(alignof(Memos) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  std::unique_ptr<std::byte[]> room{new std::byte[sizeof(Memos)]};
  Memos* memos = nullptr;

  ReservedMemos() = default;
  ReservedMemos(const ReservedMemos&) = delete;
  ReservedMemos& operator=(const ReservedMemos&) = delete;
  ~ReservedMemos() {
    if (memos) memos->~Memos();
  }
};

/// The memos, set up the first time they are asked for.
template <typename Memos>
Memos& memosOf(ReservedMemos<Memos>& reserved) {
  if (!reserved.memos) [[unlikely]]
    reserved.memos = new (reserved.room.get()) Memos();
  return *reserved.memos;
}

}  // namespace mesh
