// The memo of the passes: a text found gives exactly what was stored for the
// very same bytes; any other text, however alike, misses.
#include "passes/text_memo.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace mesh {
namespace {

/// Few slots and a small alphabet: texts collide in slots, share their first
/// and last bytes, differ only in length or in a middle byte.
template <typename Memo>
void checkOnlyWhatWasStored(Memo& memo, size_t longest) {
  std::map<std::string, int> stored;  // the last value stored for each text
  std::mt19937 random(5);
  const char alphabet[] = {'0', '1', ' ', '\0'};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (size_t n = random() % (longest + 1); n > 0; --n) text += alphabet[random() % 4];
    if (const int* found = memo.find(text)) {
      ASSERT_TRUE(stored.count(text)) << i;
      ASSERT_EQ(*found, stored[text]) << i;
    }
    if (random() % 2) {
      memo.store(text, i);
      if (text.size() <= memo.kTextLimit) {
        stored[text] = i;
        ASSERT_NE(memo.find(text), nullptr);
        ASSERT_EQ(*memo.find(text), i);
      } else {
        ASSERT_EQ(memo.find(text), nullptr);  // longer texts are never kept
      }
    }
  }
}

TEST(TextMemo, GivesOnlyWhatWasStoredForTheSameBytes) {
  TextMemo<int, 64> memo;
  checkOnlyWhatWasStored(memo, 17);
}

TEST(TextMemo, ShortTextsInOneWordToo) {
  TextMemo<int, 64, 7> memo;
  checkOnlyWhatWasStored(memo, 9);
}

TEST(TextMemo, RecallDerivesOnlyWhatIsNotKept) {
  TextMemo<int, 64> memo;
  std::map<std::string, int> kept;  // the last value derived for each text short enough
  std::mt19937 random(11);
  const char alphabet[] = {'0', '1', ' ', '\0'};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (size_t n = random() % 18; n > 0; --n) text += alphabet[random() % 4];
    bool derived = false;
    const int value = memo.recall(text, [&](std::string_view from) {
      EXPECT_EQ(from, text);
      derived = true;
      return i;
    });
    if (derived) {
      ASSERT_EQ(value, i) << i;
      if (text.size() <= memo.kTextLimit) kept[text] = i;
    } else {
      ASSERT_LE(text.size(), memo.kTextLimit) << i;  // longer texts are derived every time
      ASSERT_TRUE(kept.count(text)) << i;
      ASSERT_EQ(value, kept[text]) << i;
    }
  }
}

TEST(TextMemo, RecallKeepsNothingWhenDeriveRaises) {
  TextMemo<int, 1> memo;  // one slot: every text lands in it
  const auto gives = [](int value) { return [value](std::string_view) { return value; }; };
  EXPECT_EQ(memo.recall("a", gives(1)), 1);
  EXPECT_THROW(memo.recall("b", [](std::string_view) -> int { throw std::runtime_error("refused"); }),
               std::runtime_error);
  EXPECT_EQ(memo.recall("a", gives(0)), 1);
  EXPECT_EQ(memo.recall("b", gives(2)), 2);
  EXPECT_EQ(memo.recall("a", gives(3)), 3);
}

template <typename Memo>
void checkEmptyFindsNothing(Memo& memo) {
  for (const char* text : {"", "0", "1234567", "0123456789abcdef"}) EXPECT_EQ(memo.find(text), nullptr) << text;
  memo.store("", 7);
  ASSERT_NE(memo.find(""), nullptr);
  EXPECT_EQ(*memo.find(""), 7);
  EXPECT_EQ(memo.find(std::string(1, '\0')), nullptr);
  EXPECT_EQ(memo.find(std::string(7, '\xff')), nullptr);
}

TEST(TextMemo, EmptyMemoFindsNothing) {
  TextMemo<int, 16> wide;
  checkEmptyFindsNothing(wide);
  TextMemo<int, 16, 7> narrow;
  checkEmptyFindsNothing(narrow);
}

TEST(TextMemo, ReservedMemosAreSetUpWhenFirstAskedFor) {
  struct Memos {
    TextMemo<int, 16> wide;
    TextMemo<int, 16, 7> narrow;
  };
  ReservedMemos<Memos> reserved;
  EXPECT_EQ(reserved.memos, nullptr);
  // The room may hold an earlier pass's memos: none of what they kept is found.
  Memos* earlier = new (reserved.room.get()) Memos();
  earlier->wide.store("35.75", 3);
  earlier->narrow.store("7.5", 4);
  Memos& memos = memosOf(reserved);
  EXPECT_EQ(memos.wide.find("35.75"), nullptr);
  EXPECT_EQ(memos.narrow.find("7.5"), nullptr);
  checkEmptyFindsNothing(memos.wide);
  checkEmptyFindsNothing(memos.narrow);
  memos.wide.store("139.5", 1);
  memos.narrow.store("12.5", 2);
  // Asked for again, the same memos with what they keep.
  EXPECT_EQ(&memosOf(reserved), &memos);
  ASSERT_NE(memosOf(reserved).wide.find("139.5"), nullptr);
  EXPECT_EQ(*memosOf(reserved).wide.find("139.5"), 1);
  ASSERT_NE(memosOf(reserved).narrow.find("12.5"), nullptr);
  EXPECT_EQ(*memosOf(reserved).narrow.find("12.5"), 2);
}

}  // namespace
}  // namespace mesh
