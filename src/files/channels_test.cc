#include "files/channels.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "channel_dir.h"
#include "console/console.h"
#include "memory_device.h"
#include "console/run_end.h"
#include "file_size_limit.h"
#include "test_errors.h"
#include "test_files.h"

namespace mesh {
namespace {

namespace fs = std::filesystem;

using support::FileSizeLimit;
using support::shiftJis;
using testing::errorOf;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Deterministic text of `n` bytes, different at every offset of a block.
std::string sampleBytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

class Channels : public support::ChannelDirTest {};

TEST_F(Channels, WrittenFileEndsInOneMark) {
  openForWriting(2, "lines.txt");
  writeBytes(2, "first");
  writeBytes(2, "\r\n");
  writeBytes(2, "second\r\n");
  closeChannels({2});
  EXPECT_EQ(contents("lines.txt"), "first\r\nsecond\r\n\x1A");

  openForWriting(2, "empty.txt");
  closeChannels({2});
  EXPECT_EQ(contents("empty.txt"), "\x1A");
}

TEST_F(Channels, ClosingAClosedChannelDoesNothing) {
  EXPECT_EQ(errorOf([] { closeChannels({1}); }), ErrorCode::None);
  putFile("a.csv", "x");
  openForReading(1, "a.csv");
  EXPECT_EQ(errorOf([] { closeChannels({1}); }), ErrorCode::None);
  EXPECT_EQ(errorOf([] { closeChannels({1}); }), ErrorCode::None);
  EXPECT_EQ(errorOf([] { closeChannels({1, 1}); }), ErrorCode::None);
  EXPECT_EQ(errorOf([] { closeChannels({0}); }), ErrorCode::ChannelNumber);
  EXPECT_EQ(errorOf([] { closeChannels({256}); }), ErrorCode::ChannelNumber);
  EXPECT_EQ(errorOf([] { closeChannels({}); }), ErrorCode::None);
}

TEST_F(Channels, EndOfFileTest) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t consumed;
    bool atEnd;
  };
  const Case cases[] = {
      {"empty file, at once", "", 0, true},
      {"after the last line, before the mark", "line\r\n\x1A", 6, true},
      {"an empty line before the mark", "line\r\n\r\n\x1A", 6, false},
      {"the mark alone", "\x1A", 0, true},
      {"two bytes left", "ab\x1A", 1, false},
      {"one byte left, not the mark", "ab", 1, false},
      {"everything consumed, no mark", "ab", 2, true},
      {"consumed past the mark", "a\x1A", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putFile("case.csv", c.bytes);
    openForReading(1, "case.csv");
    EXPECT_EQ(fileSize(1), static_cast<int64_t>(c.bytes.size()));
    advance(1, c.consumed);
    EXPECT_EQ(atEndOfFile(1), c.atEnd);
    closeChannels({1});
  }
}

TEST_F(Channels, WrittenFileReadsBackToItsEnd) {
  openForWriting(2, "list.tmp");
  writeBytes(2, "one\r\n");
  writeBytes(2, "two\r\n");
  closeChannels({2});
  openForReading(1, "list.tmp");
  EXPECT_EQ(readAt(1, 5), "one\r\n");
  advance(1, 5);
  EXPECT_FALSE(atEndOfFile(1));
  EXPECT_EQ(readAt(1, 100), "two\r\n\x1A");
  advance(1, 5);
  EXPECT_TRUE(atEndOfFile(1));
}

TEST_F(Channels, FileThatBecameShorterIsAtItsEnd) {
  putFile("short.csv", "abcdef");
  openForReading(1, "short.csv");
  EXPECT_EQ(readAt(1, 6), "abcdef");  // the whole file now sits in the block buffer
  advance(1, 5);
  EXPECT_FALSE(atEndOfFile(1));
  fs::resize_file("short.csv", 5);
  EXPECT_EQ(fileSize(1), 6);  // taken at opening
  EXPECT_TRUE(atEndOfFile(1));
}

TEST_F(Channels, ReadsFollowTheLogicalPosition) {
  const std::string bytes = sampleBytes(300000);
  putFile("big.csv", bytes);
  openForReading(1, "big.csv");
  // Steps of many sizes, so that requests straddle every block boundary, one of
  // them larger than a block.
  const size_t steps[] = {1, 37, 4093, 39, 100000, 2, 65536, 17, 8191};
  std::string gathered;
  for (size_t i = 0; gathered.size() < bytes.size(); ++i) {
    size_t step = steps[i % std::size(steps)];
    std::string_view got = readAt(1, step);
    size_t left = bytes.size() - gathered.size();
    ASSERT_EQ(got.size(), std::min(step, left));
    gathered += got;
    advance(1, got.size());
    ASSERT_EQ(position(1), static_cast<int64_t>(gathered.size()));
  }
  EXPECT_EQ(gathered, bytes);
  EXPECT_TRUE(readAt(1, 10).empty());
  EXPECT_TRUE(atEndOfFile(1));
}

TEST_F(Channels, SpansOfTwoChannelsReadAlternately) {
  // The reads of the channel read last are made without the full checks:
  // two channels taking turns, a few reads each, must each read their own
  // file, every span as the block's refills give it.
  const std::string first = sampleBytes(200000), second = sampleBytes(150000).substr(7);
  putFile("first.csv", first);
  putFile("second.csv", second);
  openForReading(1, "first.csv");
  openForReading(3, "second.csv");
  const size_t counts[] = {4096, 39, 0, 1, 65536, 4095, 70000, 39};
  size_t firstAt = 0, secondAt = 0;
  for (size_t i = 0; firstAt < first.size() || secondAt < second.size(); ++i) {
    for (auto [channel, bytes, at] : {std::tuple{1, &first, &firstAt}, std::tuple{3, &second, &secondAt}}) {
      for (size_t turn = 0; turn < 3; ++turn) {
        const size_t count = counts[(i + turn) % std::size(counts)];
        const ReadSpan span = readSpan(channel, count);
        const std::string_view expected = std::string_view(*bytes).substr(std::min(*at, bytes->size()), count);
        ASSERT_EQ(span.bytes, expected) << "channel " << channel << " at " << *at;
        ASSERT_EQ(span.position, static_cast<int64_t>(*at));
        ASSERT_EQ(span.reachesEnd, *at + count >= bytes->size());
        ASSERT_EQ(atEndOfFile(channel), *at >= bytes->size());
        advance(channel, span.bytes.size() / 2 + 1);
        *at += span.bytes.size() / 2 + 1;
        ASSERT_EQ(position(channel), static_cast<int64_t>(*at));
      }
    }
  }
}

TEST_F(Channels, ThePositionsServedFromTheBlockAreThoseWhereNoReadIsMade) {
  // From wherever a read left the block, lastPositionInBlock must name
  // exactly the positions at which the reads of the lines make no read:
  // blocks within the file and blocks that reach its end, for line reads and
  // for the two bytes of the end test.
  const std::string bytes = sampleBytes(150000);
  putFile("list.tmp", bytes);
  struct Sizes {
    size_t count, least;
  };
  const Sizes sizes[] = {{4096, 39}, {4096, 2}, {39, 39}, {2, 2}};
  const size_t starts[] = {0, 1, 40000, 65535, 65536, 100000, 120000, 149000, 149961, 149998};
  for (const Sizes size : sizes) {
    for (const size_t start : starts) {
      SCOPED_TRACE(::testing::Message() << size.count << "/" << size.least << " from " << start);
      openForReading(1, "list.tmp");
      advance(1, start);
      readSpan(1, size.count);  // the block as a read there leaves it
      const int64_t last = lastPositionInBlock(1, size.count, size.least);
      for (int64_t at = static_cast<int64_t>(start); at <= static_cast<int64_t>(bytes.size()); ++at) {
        ReadSpan span;
        const bool served = wellBeforeEnd(1) && spanInBlock(1, size.count, span) && span.bytes.size() >= size.least;
        ASSERT_EQ(at <= last, served) << "at " << at << ", last " << last;
        if (served) {
          ASSERT_EQ(span.bytes, std::string_view(bytes).substr(static_cast<size_t>(at), size.count));
        }
        advance(1, 1);
      }
      closeChannels({1});
    }
  }
}

TEST_F(Channels, ChannelReadLastIsCheckedAgainOnceClosed) {
  putFile("a.csv", "abcdef\r\n");
  openForReading(1, "a.csv");
  ASSERT_EQ(readSpan(1, 4).bytes, "abcd");
  advance(1, 1);
  closeChannels({1});
  const std::function<void()> reads[] = {[] { readSpan(1, 4); }, [] { advance(1, 1); },
                                         [] { atEndOfFile(1); }, [] { position(1); }};
  for (const auto& read : reads) EXPECT_EQ(errorOf(read), ErrorCode::ChannelNotOpen);
  openForWriting(1, "b.txt");
  for (const auto& read : reads) EXPECT_EQ(errorOf(read), ErrorCode::ChannelMode);
  closeChannels({1});
  openForReading(1, "a.csv");
  EXPECT_EQ(position(1), 0);
  EXPECT_EQ(readSpan(1, 100).bytes, "abcdef\r\n");
}

TEST_F(Channels, WritesOfEverySizeReachTheFileInOrder) {
  const std::string bytes = sampleBytes(400000);
  openForWriting(2, "big.txt");
  const size_t items[] = {37, 1, 70000, 5, 65536, 65535, 2, 4096};
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    size_t n = std::min(items[i % std::size(items)], bytes.size() - at);
    writeBytes(2, std::string_view(bytes).substr(at, n));
    at += n;
  }
  closeChannels({2});
  EXPECT_EQ(contents("big.txt"), bytes + "\x1A");
}

TEST_F(Channels, EveryWaitFindsTheFilesComplete) {
  openForWriting(2, "pending.txt");
  writeBytes(2, "a point\r\n");
  performWaitActions();
  EXPECT_EQ(contents("pending.txt"), "a point\r\n");
  writeBytes(2, "another\r\n");
  flushChannels();
  EXPECT_EQ(contents("pending.txt"), "a point\r\nanother\r\n");
}

TEST_F(Channels, MissingFileOrPath) {
  EXPECT_EQ(errorOf([] { openForReading(1, "zumei.csv"); }), ErrorCode::NotFound);
  EXPECT_EQ(errorOf([] { openForWriting(2, "nowhere\\out.txt"); }), ErrorCode::NotFound);
  EXPECT_EQ(errorOf([] { deleteFile("gone.tmp"); }), ErrorCode::NotFound);
  EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(Channels, DirectoryCannotBeOpenedAsAFile) {
  fs::create_directory("data");
  EXPECT_EQ(errorOf([] { openForReading(1, "data"); }), ErrorCode::AccessDenied);
  EXPECT_EQ(errorOf([] { openForWriting(2, "data"); }), ErrorCode::AlreadyExists);
  // A file used as a directory.
  putFile("plain", "x");
  EXPECT_EQ(errorOf([] { openForReading(1, "plain\\x.csv"); }), ErrorCode::BadFileName);
}

TEST_F(Channels, OnlyARegularFileIsRead) {
  // A FIFO with no writer would hold the open for good: it is refused at once,
  // as anything else that is not a file once links are followed.
  ASSERT_EQ(mkfifo("zumei.csv", 0644), 0);
  fs::create_directory("data");
  fs::create_symlink("/dev/zero", "zero.mem");
  for (const char* name : {"zumei.csv", "data", "zero.mem"}) {
    SCOPED_TRACE(name);
    try {
      openForReading(3, name);
      ADD_FAILURE() << "opened";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, ErrorCode::AccessDenied);
      EXPECT_EQ(errorDescription(error), shiftJis(u8"通常のファイルではありません：") + name);
    }
    EXPECT_EQ(channelName(3), "");
  }
}

/// A run in memory, its end performing the end actions; gives the error that
/// stopped it. `pending`: the events the console has to give (a signal that came).
ErrorCode endedRun(const std::function<void()>& body, ConsoleEvents pending = {}) {
  MemoryConsole console;
  console.events = pending;
  console.keys.push_back(Key{KeyKind::Enter, {}});
  openConsole(memoryDevice(console));
  ErrorCode code = ErrorCode::None;
  runToEnd([&] {
    code = errorOf(body);
    if (code != ErrorCode::None) errorStop(code);
  });
  return code;
}

TEST_F(Channels, ProvisionalFileStaysOnlyOnceComplete) {
  // Closed with every byte: it stays, as any file.
  EXPECT_EQ(endedRun([] {
              openProvisional(2, "whole_log.txt");
              writeBytes(2, "line\r\n");
              closeChannels({2});
            }),
            ErrorCode::None);
  EXPECT_EQ(contents("whole_log.txt"), "line\r\n\x1A");

  // The run ends with its channel open (an error, an interruption, a close):
  // the file is removed, the files beside it keep their bytes and their mark.
  for (const auto& stop : std::vector<std::function<void()>>{[] { errorStop(ErrorCode::Overflow); },
                                                            [] { interruptRun(); }, [] { closeRun(); }}) {
    endedRun([&] {
      openForWriting(3, "beside.txt");
      writeBytes(3, "kept");
      openProvisional(2, "cut_log.txt");
      writeBytes(2, "line\r\n");
      stop();
    });
    EXPECT_FALSE(fs::exists("cut_log.txt"));
    EXPECT_EQ(contents("beside.txt"), "kept\x1A");
    fs::remove("beside.txt");
  }
  // A signal that came while it was written (an interruption, a close) ends
  // the run at its close, before it is kept.
  for (const ConsoleEvents& pending : {ConsoleEvents{true, false}, ConsoleEvents{false, true}}) {
    endedRun(
        [] {
          openProvisional(2, "signalled_log.txt");
          writeBytes(2, "line\r\n");
          closeChannels({2});
          ADD_FAILURE() << "the run went on";
        },
        pending);
    EXPECT_FALSE(fs::exists("signalled_log.txt"));
  }

  // A write that fails, while writing or at the close: removed, error 67.
  const std::string block(100000, 'x');
  for (const std::string& bytes : {block, std::string("short")}) {
    FileSizeLimit limit(3);
    EXPECT_EQ(endedRun([&] {
                openProvisional(2, "full_log.txt");
                writeBytes(2, bytes);
                closeChannels({2});
              }),
              ErrorCode::WriteFault);
    EXPECT_FALSE(fs::exists("full_log.txt"));
  }
  // Room for every byte but the mark: complete; the mark's failure is ignored as for any file.
  {
    FileSizeLimit limit(5);
    EXPECT_EQ(endedRun([] {
                openProvisional(2, "nearly_log.txt");
                writeBytes(2, "short");
                closeChannels({2});
              }),
              ErrorCode::None);
  }
  EXPECT_EQ(contents("nearly_log.txt"), "short");
}

TEST_F(Channels, ProvisionalRemovalTouchesNoOtherFile) {
  // An existing file is never the run's own: 64, and it stays as it was.
  putFile("old_log.txt", "earlier run");
  EXPECT_EQ(endedRun([] { openProvisional(2, "old_log.txt"); }), ErrorCode::AlreadyExists);
  EXPECT_EQ(contents("old_log.txt"), "earlier run");
  // Another file that has taken the name meanwhile stays too.
  endedRun([] {
    openProvisional(2, "moved_log.txt");
    fs::rename("moved_log.txt", "elsewhere.txt");
    putFile("moved_log.txt", "someone else's");
    errorStop(ErrorCode::Overflow);
  });
  EXPECT_EQ(contents("moved_log.txt"), "someone else's");
}

TEST_F(Channels, ChecksComeInTheirOrder) {
  putFile("a.csv", "x");
  openForReading(1, "a.csv");
  openForWriting(2, "b.txt");
  const std::string longName(261, 'n');
  const std::string longestName = "sub\\" + std::string(256, 'n');
  struct Case {
    const char* what;
    std::function<void()> body;
    ErrorCode code;
  };
  const Case cases[] = {
      {"long name before the channel number", [&] { openForReading(0, longName); }, ErrorCode::BadFileName},
      {"channel number before the open channel", [] { openForReading(256, "a.csv"); }, ErrorCode::ChannelNumber},
      {"open channel before the name", [] { openForReading(1, "a?b"); }, ErrorCode::AlreadyOpen},
      {"empty name", [] { openForReading(3, ""); }, ErrorCode::BadFileName},
      {"drive prefix before the wildcard", [] { openForReading(3, "ab:?"); }, ErrorCode::InvalidArgument},
      {"260 bytes pass the length check", [&] { openForReading(3, longestName); }, ErrorCode::NotFound},
      {"read on a closed channel", [] { readAt(3, 1); }, ErrorCode::ChannelNotOpen},
      {"number before open", [] { readAt(0, 1); }, ErrorCode::ChannelNumber},
      {"end test on a writing channel", [] { atEndOfFile(2); }, ErrorCode::ChannelMode},
      {"write on a reading channel", [] { writeBytes(1, "x"); }, ErrorCode::ChannelMode},
      {"write on a closed channel", [] { writeBytes(3, "x"); }, ErrorCode::ChannelNotOpen},
      {"column of a reading channel", [] { channelColumn(1); }, ErrorCode::ChannelMode},
      {"position of a closed channel", [] { position(255); }, ErrorCode::ChannelNotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(c.body), c.code);
  }
}

TEST_F(Channels, DeleteResolvesLikeOpening) {
  fs::create_directory("sub");
  openForWriting(2, "sub\\points.tmp");
  writeBytes(2, "x");
  // Open under another spelling of the same path: refused.
  EXPECT_EQ(errorOf([] { deleteFile("./sub/../sub\\points.tmp"); }), ErrorCode::AlreadyOpen);
  closeChannels({2});
  openForReading(1, "sub/points.tmp");
  EXPECT_EQ(errorOf([] { deleteFile("sub\\points.tmp"); }), ErrorCode::AlreadyOpen);
  closeChannels({1});
  EXPECT_EQ(errorOf([] { deleteFile("sub\\points.tmp"); }), ErrorCode::None);
  EXPECT_FALSE(fs::exists("sub/points.tmp"));
  EXPECT_EQ(errorOf([] { deleteFile("sub\\points.tmp"); }), ErrorCode::NotFound);
  EXPECT_EQ(errorOf([] { deleteFile(std::string(261, 'n')); }), ErrorCode::BadFileName);
  EXPECT_EQ(errorOf([] { deleteFile("sub"); }), ErrorCode::AccessDenied);
}

TEST_F(Channels, WritePastTheFileSizeLimitIs67AndKeepsEveryByteBefore) {
  const size_t limit = 100000;  // more than one gathered block
  const std::string line = "139.750000000, 35.750000012,  123.4\r\n";
  std::string written;
  ErrorCode code = ErrorCode::None;
  {
    FileSizeLimit fileSizeLimit(limit);
    openForWriting(2, "points.tmp");
    code = errorOf([&] {
      for (;;) {
        writeBytes(2, line);
        written += line;
      }
    });
    // The mark cannot pass the limit either; that failure is ignored.
    EXPECT_EQ(errorOf([] { closeChannels({2}); }), ErrorCode::None);
  }
  EXPECT_EQ(code, ErrorCode::WriteFault);
  std::string file = contents("points.tmp");
  ASSERT_EQ(file.size(), limit);
  EXPECT_EQ(file, written.substr(0, limit));
}

TEST_F(Channels, CloseFollowsListOrder) {
  // Channel 2 cannot take its gathered bytes; the close raises at channel 2,
  // so only what came before it in the list is closed by then.
  auto closeWithFailingChannel2 = [](std::initializer_list<int> order) {
    openForWriting(3, "three.txt");
    writeBytes(3, "3");
    openForWriting(2, "two.txt");
    writeBytes(2, std::string(200, '2'));
    FileSizeLimit fileSizeLimit(100);
    return errorOf([&] { closeChannels(order); });
  };
  EXPECT_EQ(closeWithFailingChannel2({3, 2}), ErrorCode::WriteFault);
  EXPECT_EQ(contents("three.txt"), "3\x1A");
  EXPECT_EQ(errorOf([] { writeBytes(3, "x"); }), ErrorCode::ChannelNotOpen);
  EXPECT_EQ(errorOf([] { writeBytes(2, "x"); }), ErrorCode::ChannelNotOpen);  // freed although its close failed
  EXPECT_EQ(contents("two.txt"), std::string(100, '2'));

  fs::remove("three.txt");
  fs::remove("two.txt");
  EXPECT_EQ(closeWithFailingChannel2({2, 3}), ErrorCode::WriteFault);
  EXPECT_EQ(contents("three.txt"), "");  // still open, its byte still gathered
  EXPECT_EQ(errorOf([] { writeBytes(3, "x"); }), ErrorCode::None);
}

TEST_F(Channels, EndOfTheRunAfterAnErrorClosesEveryFile) {
  MemoryConsole console;
  console.keys.push_back(Key{KeyKind::Enter, {}});
  ConsoleDevice device = memoryDevice(console);
  std::string atTheWait;
  auto readKey = device.readKey;
  device.readKey = [&] {
    atTheWait = contents("run_log.txt");
    return readKey();
  };
  openConsole(device);
  int status = runToEnd([] {
    openForWriting(2, "run_log.txt");
    writeBytes(2, "line 1\r\n");
    writeBytes(2, "line 2\r\n");
    errorStop(ErrorCode::BadNumericField, "some.mem");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(atTheWait, "line 1\r\nline 2\r\n");  // complete while the report waits
  EXPECT_EQ(contents("run_log.txt"), "line 1\r\nline 2\r\n\x1A");
  EXPECT_EQ(errorOf([] { writeBytes(2, "x"); }), ErrorCode::ChannelNotOpen);
}

}  // namespace
}  // namespace mesh
