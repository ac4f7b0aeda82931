#include "base_library/logging/shared_rolling_file_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "base_library/logging/service_collection_extensions.h"
#include "tests/base_library/logging/log_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/growth.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

// Gives a sink other lock bounds than the real ones, and counts its listings
// of the folder.
class SharedRollingFileSinkTestPeer {
 public:
  static void SetLockWaits(SharedRollingFileSink& sink, std::chrono::milliseconds full,
                           std::chrono::milliseconds afterFull) {
    std::lock_guard lock(sink.mutex_);
    sink.lock_wait_ = full;
    sink.short_lock_wait_ = afterFull;
  }
  static uint64_t Listings(SharedRollingFileSink& sink) {
    std::lock_guard lock(sink.mutex_);
    return sink.listings_;
  }
};

namespace {

namespace fs = std::filesystem;
using Testing::ReadFile;

constexpr const char* kLogFileName = "Tarnwick.Korvanes.Notation.txt";
constexpr const char* kStem = "Tarnwick.Korvanes.Notation";
constexpr uint64_t kTop = SharedRollingFileSink::kHighestSequence;

// The sequence numbers of the log files in `directory`; fails the test for
// any other entry.
std::vector<uint64_t> Sequences(const fs::path& directory) {
  std::vector<uint64_t> out;
  for (const auto& entry : fs::directory_iterator(directory)) {
    auto sequence =
        SharedRollingFileSink::ParseSequence(entry.path().filename().string(), kStem, ".txt");
    EXPECT_TRUE(sequence.has_value()) << "unexpected entry " << entry.path();
    if (sequence) out.push_back(*sequence);
  }
  std::sort(out.begin(), out.end());
  return out;
}

fs::path FileOf(const fs::path& directory, uint64_t sequence) {
  return directory / SharedRollingFileSink::SequenceFileName(kStem, ".txt", sequence);
}

std::shared_ptr<SharedRollingFileSink> Sink(const fs::path& directory, uint64_t limit) {
  return std::make_shared<SharedRollingFileSink>(
      directory / kLogFileName, std::make_shared<OutputTemplateFormatter>(kOutputTemplate), limit,
      kRetainedLogFileCount);
}

TEST(SharedRollingFileSinkNamesTest, NumbersFilesWithAtLeastThreeDigits) {
  struct Case {
    uint64_t sequence;
    const char* name;
  } cases[] = {
      {0, "Tarnwick.Korvanes.Notation.txt"},       {1, "Tarnwick.Korvanes.Notation_001.txt"},
      {2, "Tarnwick.Korvanes.Notation_002.txt"},   {42, "Tarnwick.Korvanes.Notation_042.txt"},
      {999, "Tarnwick.Korvanes.Notation_999.txt"}, {1000, "Tarnwick.Korvanes.Notation_1000.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SharedRollingFileSink::SequenceFileName(kStem, ".txt", c.sequence), c.name);
    EXPECT_EQ(SharedRollingFileSink::ParseSequence(c.name, kStem, ".txt"), c.sequence);
  }
}

TEST(SharedRollingFileSinkNamesTest, IgnoresFilesOutsideTheSet) {
  for (const char* name :
       {"Tarnwick.Korvanes.Notation_01.txt", "Tarnwick.Korvanes.Notation_000.txt",
        "Tarnwick.Korvanes.Notation_00a.txt", "Tarnwick.Korvanes.Notation-001.txt",
        "Tarnwick.Korvanes.Notation_001.log", "Other_001.txt", "Tarnwick.Korvanes.Notation.txt.bak",
        "Tarnwick.Korvanes.Notation_99999999999999999999.txt"}) {
    EXPECT_EQ(SharedRollingFileSink::ParseSequence(name, kStem, ".txt"), std::nullopt) << name;
  }
}

TEST(SharedRollingFileSinkTest, RollsWhenTheNextLineWouldPassTenMebibytes) {
  Testing::ScratchDir scratch;
  auto log = [&](const fs::path& directory, size_t messageLength, int count) {
    Configuration::KorvaneOptions options;
    options.LogFileDirectory = directory.string();
    Core::ServiceCollection services;
    AddKorvaneLogging(services, kLogFileName, options);
    auto sp = services.BuildServiceProvider();
    auto logger = sp->GetRequiredService<Core::ILoggerFactory>()->CreateLogger("Bench.Category");
    for (int i = 0; i < count; ++i) {
      logger->LogInformation("{Text}", std::string(messageLength, static_cast<char>('a' + i)));
    }
    sp->Dispose();
  };
  // Measure the line's frame (everything but the message), then make every
  // line exactly 1 MiB so that ten lines fill the file to the limit.
  log(scratch.path() / "measure", 1000, 1);
  const size_t frame = fs::file_size(scratch.path() / "measure" / kLogFileName) - 1000;
  const size_t lineLength = kLogFileSizeLimitBytes / 10;
  ASSERT_EQ(lineLength, 1'048'576u);

  fs::path directory = scratch.path() / "logs";
  log(directory, lineLength - frame, 11);
  EXPECT_EQ(Sequences(directory), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(fs::file_size(FileOf(directory, 0)), 10'485'760u);
  std::string second = ReadFile(FileOf(directory, 1));
  EXPECT_EQ(second.size(), lineLength);
  EXPECT_TRUE(second.ends_with(std::string(100, 'k') + "\n"));
}

TEST(SharedRollingFileSinkTest, KeepsTheFiveNewestFilesAndDeletesTheOldest) {
  // A limit of one byte puts every line in a file of its own.
  struct Case {
    int lines;
    std::vector<uint64_t> files;
  } cases[] = {
      {1, {0}},
      {5, {0, 1, 2, 3, 4}},
      {6, {1, 2, 3, 4, 5}},  // the sixth file deletes the first
      {7, {2, 3, 4, 5, 6}},
      {1001, {996, 997, 998, 999, 1000}},
  };
  for (const auto& c : cases) {
    Testing::ScratchDir scratch;
    auto sink = Sink(scratch.path(), 1);
    for (int i = 0; i < c.lines; ++i) sink->WriteLine("line " + std::to_string(i) + "\n");
    sink->Dispose();
    EXPECT_EQ(Sequences(scratch.path()), c.files) << c.lines << " lines";
    for (uint64_t sequence : c.files) {
      EXPECT_EQ(ReadFile(FileOf(scratch.path(), sequence)),
                "line " + std::to_string(sequence) + "\n");
    }
  }
}

// Files that the sink's owner check sees as another user's (by device and
// inode, taken when they are added); everything else is the user's. Lets the
// tests plant other users' files without root. With PlantSuccessors, the
// other user also plants an empty file under the successor of each of the
// user's log files as soon as the sink first looks at the file, before any
// line reaches it: the quickest a neighbour watching the folder could be.
class AnotherUsersFiles {
 public:
  fs::path Add(const fs::path& file) {
    state_->Add(file);
    return file;
  }
  // Plants an empty file of theirs as log file `sequence` in `folder`,
  // unless the name is taken.
  void Plant(const fs::path& folder, uint64_t sequence) { state_->Plant(folder, sequence); }
  void PlantSuccessors(const fs::path& folder) {
    std::lock_guard lock(state_->mutex);
    state_->plantIn = folder;
  }
  Core::OwnerCheck Check() const {
    return [state = state_](const struct stat& st) { return state->IsOwn(st); };
  }
  bool AreTheirs(const fs::path& file) const {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return false;
    std::lock_guard lock(state_->mutex);
    return state_->theirs.count({st.st_dev, st.st_ino}) != 0;
  }

 private:
  // Planting under the mutex makes every owner check wait until a new file's
  // successor is planted, so no writer of the user reaches the file first.
  struct State {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> theirs;
    std::set<std::pair<dev_t, ino_t>> seen;  // the user's files looked at
    fs::path plantIn;

    void Add(const fs::path& file) {
      std::lock_guard lock(mutex);
      AddLocked(file);
    }
    void AddLocked(const fs::path& file) {
      struct stat st {};
      EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
      theirs.emplace(st.st_dev, st.st_ino);
    }
    void Plant(const fs::path& folder, uint64_t sequence) {
      std::lock_guard lock(mutex);
      PlantLocked(folder, sequence);
    }
    // The file is made under another name and counted as theirs before it
    // takes the log file's name, so that no sink ever sees it as the user's.
    void PlantLocked(const fs::path& folder, uint64_t sequence) {
      const fs::path making = folder / ".planting";
      const int fd = ::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return;
      ::close(fd);
      AddLocked(making);
      ::link(making.c_str(), FileOf(folder, sequence).c_str());
      ::unlink(making.c_str());
    }
    bool IsOwn(const struct stat& st) {
      std::lock_guard lock(mutex);
      const std::pair<dev_t, ino_t> inode(st.st_dev, st.st_ino);
      if (theirs.count(inode) != 0) return false;
      if (plantIn.empty() || !S_ISREG(st.st_mode) || !seen.insert(inode).second) return true;
      const std::optional<uint64_t> sequence = SequenceOf(plantIn, st);
      if (sequence && *sequence < kTop) PlantLocked(plantIn, *sequence + 1);
      return true;
    }
    // The number of the log file in `folder` that is the file `st`.
    static std::optional<uint64_t> SequenceOf(const fs::path& folder, const struct stat& st) {
      std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
      if (!dir) return std::nullopt;
      while (const dirent* entry = ::readdir(dir.get())) {
        const auto sequence = SharedRollingFileSink::ParseSequence(entry->d_name, kStem, ".txt");
        struct stat named {};
        if (sequence &&
            ::fstatat(::dirfd(dir.get()), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
          return sequence;
        }
      }
      return std::nullopt;
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::shared_ptr<SharedRollingFileSink> Sink(const fs::path& directory, uint64_t limit,
                                            const AnotherUsersFiles& theirs) {
  return std::make_shared<SharedRollingFileSink>(
      directory / kLogFileName, std::make_shared<OutputTemplateFormatter>(kOutputTemplate), limit,
      kRetainedLogFileCount, theirs.Check());
}

// Another user's files in the folder, also among the user's five newest: they
// neither count toward the files kept nor are deleted, and the user's five
// newest own files remain after a roll.
TEST(SharedRollingFileSinkTest, RetentionCountsAndDeletesOnlyTheUsersOwnFiles) {
  struct Case {
    const char* what;
    std::vector<uint64_t> theirs;
    std::vector<uint64_t> ours;
    std::vector<uint64_t> after;  // the files after one line that rolls
  } cases[] = {
      {"another user's file among the five newest", {5}, {0, 1, 2, 3, 4, 6}, {2, 3, 4, 5, 6, 7}},
      {"another user's files among and below the five newest",
       {1, 5},
       {0, 2, 3, 4, 6},
       {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Testing::ScratchDir scratch;
    const fs::path logs = scratch.path() / "logs";
    AnotherUsersFiles theirs;
    for (uint64_t sequence : c.theirs) {
      theirs.Add(scratch.Write("logs/" + FileOf(logs, sequence).filename().string(),
                               "theirs " + std::to_string(sequence) + "\n"));
    }
    for (uint64_t sequence : c.ours) {
      scratch.Write("logs/" + FileOf(logs, sequence).filename().string(), "ours\n");
    }
    // A limit of one byte makes the line roll.
    Sink(logs, 1, theirs)->WriteLine("line\n");
    EXPECT_EQ(Sequences(logs), c.after);
    EXPECT_EQ(ReadFile(FileOf(logs, c.after.back())), "line\n");
    for (uint64_t sequence : c.theirs) {
      EXPECT_EQ(ReadFile(FileOf(logs, sequence)), "theirs " + std::to_string(sequence) + "\n");
    }
  }
}

// The folder "logs" in `scratch`, of mode 1777, so that another user may plant
// names in it.
fs::path FolderOthersMayWriteTo(const Testing::ScratchDir& scratch) {
  const fs::path logs = scratch.path() / "logs";
  fs::create_directories(logs);
  EXPECT_EQ(::chmod(logs.c_str(), 01777), 0);
  return logs;
}

// Other users' log names in a folder that they may write to, planted before
// the sink starts or while it writes: lines go to the user's own files, the
// name taken is never written, and the user's five newest own files are kept.
TEST(SharedRollingFileSinkTest, AnotherUsersLogNamesInTheFolder) {
  struct Case {
    const char* what;
    std::vector<uint64_t> ours;         // "ours\n" each
    std::vector<uint64_t> theirs;       // planted before the first line
    std::vector<uint64_t> theirsLater;  // planted after the first line
    uint64_t limit;
    // The folder after "line 1\n", "line 2\n" and, from a second sink (a
    // later run), "line 3\n"; and the texts of some of its files.
    std::vector<uint64_t> files;
    std::map<uint64_t, std::string> texts;
  } cases[] = {
      {"another user's file at the highest number",
       {0},
       {kTop},
       {},
       1024,
       {0, kTop},
       {{0, "ours\nline 1\nline 2\nline 3\n"}}},
      {"another user's file at the highest number and none of the user's",
       {},
       {kTop},
       {},
       1024,
       {0, kTop},
       {{0, "line 1\nline 2\nline 3\n"}}},
      {"names above the user's newest file",
       {0, 1},
       {3, 4, 10, kTop - 1, kTop},
       {},
       1024,
       {0, 1, 3, 4, 10, kTop - 1, kTop},
       {{0, "ours\n"}, {1, "ours\nline 1\nline 2\nline 3\n"}}},
      // A name under the next log name does not seal the user's file.
      {"names under the next two log names",
       {0, 1, 2, 3, 4},
       {7},
       {5},
       1024,
       {0, 1, 2, 3, 4, 5, 7},
       {{4, "ours\nline 1\nline 2\nline 3\n"}}},
      // A limit of eight bytes gives each line a file of its own.
      {"the next name taken after the user's full file",
       {0},
       {1},
       {},
       8,
       {0, 1, 2, 3, 4},
       {{0, "ours\n"}, {2, "line 1\n"}, {3, "line 2\n"}, {4, "line 3\n"}}},
      // At the top a full file cannot be followed: its lines are dropped
      // rather than written past the limit or to a name that does not
      // parse back.
      {"room for one more file below the top",
       {kTop - 3},
       {kTop},
       {},
       8,
       {kTop - 3, kTop - 2, kTop},
       {{kTop - 3, "ours\n"}, {kTop - 2, "line 1\n"}}},
      {"the user's full file just below the top",
       {kTop - 1},
       {},
       {},
       8,
       {kTop - 1},
       {{kTop - 1, "ours\n"}}},
      {"the user's full file at the top", {kTop}, {}, {}, 8, {kTop}, {{kTop, "ours\n"}}},
      {"a name under the next log name, planted while the sink writes",
       {0, 1, 2, 3, 4},
       {},
       {5},
       1024,
       {0, 1, 2, 3, 4, 5},
       {{4, "ours\nline 1\nline 2\nline 3\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Testing::ScratchDir scratch;
    const fs::path logs = FolderOthersMayWriteTo(scratch);
    AnotherUsersFiles theirs;
    auto plant = [&](uint64_t sequence) {
      std::ofstream(FileOf(logs, sequence)) << "theirs\n";
      theirs.Add(FileOf(logs, sequence));
    };
    for (uint64_t sequence : c.ours) std::ofstream(FileOf(logs, sequence)) << "ours\n";
    for (uint64_t sequence : c.theirs) plant(sequence);
    auto sink = Sink(logs, c.limit, theirs);
    sink->WriteLine("line 1\n");
    for (uint64_t sequence : c.theirsLater) plant(sequence);
    sink->WriteLine("line 2\n");
    sink->Dispose();
    Sink(logs, c.limit, theirs)->WriteLine("line 3\n");

    // Every name in the folder parses back.
    EXPECT_EQ(Sequences(logs), c.files);
    for (const auto& [sequence, text] : c.texts) {
      EXPECT_EQ(ReadFile(FileOf(logs, sequence)), text) << sequence;
    }
    for (uint64_t sequence : c.theirs) EXPECT_EQ(ReadFile(FileOf(logs, sequence)), "theirs\n");
    for (uint64_t sequence : c.theirsLater) {
      EXPECT_EQ(ReadFile(FileOf(logs, sequence)), "theirs\n");
    }
  }
}

// A line of 15 bytes: "<tag> <a> <b> <n>\n".
std::string FixedLine(const char* tag, int a, int b, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%3s %02d %02d %04d\n", tag, a, b, n);
  return text;
}

// Watches files for being opened for writing: inotify reports IN_CLOSE_WRITE
// when a descriptor that was opened for writing is closed.
class WriteOpenWatch {
 public:
  WriteOpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { EXPECT_GE(fd_, 0); }
  ~WriteOpenWatch() { ::close(fd_); }
  WriteOpenWatch(const WriteOpenWatch&) = delete;
  WriteOpenWatch& operator=(const WriteOpenWatch&) = delete;
  void Watch(const fs::path& file) {
    EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_WRITE | IN_DONT_FOLLOW), 0) << file;
  }
  // Whether a watched file was opened for writing since it was watched.
  bool OpenedForWriting() const {
    char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// Another user plants names in a log folder that they may write to (mode
// 1777): before a run, as each of the user's files appears, thousands of them
// above the user's files, or under the next name something the sink must not
// open. None of it seals the user's file or makes it move on, so no file is
// created for it and no retention purges the user's history; every line is
// kept; a run lists the folder a bounded number of times; and nothing planted
// is opened for writing. Each file holds exactly eight lines.
TEST(SharedRollingFileSinkTest, NamesOthersPlantNeitherSealNorMoveNorPurgeNorSlowTheLog) {
  enum class Next { kNothing, kTheirFile, kFifoWithAReader, kHardLink };
  struct Case {
    const char* what;
    // The user's files before: `fullOwnFiles` full ones from `firstOwn` on,
    // then one with `lastOwnLines` lines (none when 0).
    uint64_t firstOwn = 0;
    int fullOwnFiles = 0;
    int lastOwnLines = 0;
    Next next = Next::kNothing;      // planted under the next name before the first run
    bool nextBeforeEachRun = false;  // an empty file planted there before each run
    bool plantSuccessors = false;    // as each of the user's files appears
    int plantedAbove = 0;            // names planted above, the highest number among them
    int runs = 1;                    // one after the other,
    int writers = 1;                 // each with this many writers at once,
    int lines = 2;                   // each writing this many lines
    std::vector<uint64_t> own;       // the user's files afterwards
  } cases[] = {
      {.what = "an empty file planted under the next name before each of five runs",
       .firstOwn = 6,
       .fullOwnFiles = 4,
       .lastOwnLines = 2,
       .nextBeforeEachRun = true,
       .runs = 5,
       .lines = 1,
       .own = {6, 7, 8, 9, 10}},
      {.what = "the successor planted as each file appears, with four writers rolling",
       .plantSuccessors = true,
       .writers = 4,
       .lines = 10,
       .own = {0, 2, 4, 6, 8}},
      {.what = "20,000 names planted above, and the successor as each file appears",
       .plantSuccessors = true,
       .plantedAbove = 20'000,
       .runs = 2,
       .lines = 12,
       .own = {0, 3, 6}},
      {.what = "another user's file under the next name of a full file",
       .fullOwnFiles = 1,
       .next = Next::kTheirFile,
       .own = {0, 2}},
      {.what = "a FIFO with a reader under the next name of a full file",
       .fullOwnFiles = 1,
       .next = Next::kFifoWithAReader,
       .own = {0, 2}},
      {.what = "a hard link to another file under the next name of a full file",
       .fullOwnFiles = 1,
       .next = Next::kHardLink,
       .own = {0, 2}},
  };
  constexpr uint64_t kLimit = 8 * 15;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Testing::ScratchDir scratch;
    const fs::path logs = FolderOthersMayWriteTo(scratch);
    AnotherUsersFiles theirs;
    std::multiset<std::string> expected;  // every line that must be kept
    std::set<uint64_t> before;
    for (int f = 0; f <= c.fullOwnFiles; ++f) {
      const uint64_t sequence = c.firstOwn + static_cast<uint64_t>(f);
      std::string text;
      for (int n = 0; n < (f < c.fullOwnFiles ? 8 : c.lastOwnLines); ++n) {
        text += FixedLine("old", f, 0, n);
      }
      if (text.empty() && f == c.fullOwnFiles) continue;
      std::ofstream(FileOf(logs, sequence)) << text;
      for (size_t at = 0; at < text.size(); at += 15) expected.insert(text.substr(at, 15));
      before.insert(sequence);
    }
    for (int i = 0; i < c.plantedAbove; ++i) {
      theirs.Plant(logs, i + 1 < c.plantedAbove ? 2 + 3 * static_cast<uint64_t>(i) : kTop);
    }
    const uint64_t next = before.empty() ? 0 : *before.rbegin() + 1;
    const fs::path victim = scratch.Write("victim.txt", "victim\n");
    WriteOpenWatch watch;
    switch (c.next) {
      case Next::kNothing:
        break;
      case Next::kTheirFile:
        theirs.Plant(logs, next);
        break;
      case Next::kFifoWithAReader:
        Testing::MakeFifo(FileOf(logs, next));
        break;
      case Next::kHardLink:
        fs::create_hard_link(victim, FileOf(logs, next));
        break;
    }
    if (c.next != Next::kNothing) watch.Watch(FileOf(logs, next));
    int fifoReader = -1;
    if (c.next == Next::kFifoWithAReader) {
      fifoReader = ::open(FileOf(logs, next).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(fifoReader, 0);
    }
    if (c.plantSuccessors) theirs.PlantSuccessors(logs);

    uint64_t listings = 0;
    for (int run = 0; run < c.runs; ++run) {
      if (c.nextBeforeEachRun) {
        uint64_t newest = 0;
        for (uint64_t sequence : Sequences(logs)) {
          if (!theirs.AreTheirs(FileOf(logs, sequence))) newest = sequence;
        }
        theirs.Plant(logs, newest + 1);
      }
      std::vector<std::shared_ptr<SharedRollingFileSink>> sinks;
      for (int w = 0; w < c.writers; ++w) sinks.push_back(Sink(logs, kLimit, theirs));
      std::vector<std::thread> writers;
      for (int w = 0; w < c.writers; ++w) {
        writers.emplace_back([&, w] {
          for (int n = 0; n < c.lines; ++n) sinks[w]->WriteLine(FixedLine("new", run, w, n));
        });
      }
      for (auto& writer : writers) writer.join();
      for (int w = 0; w < c.writers; ++w) {
        for (int n = 0; n < c.lines; ++n) expected.insert(FixedLine("new", run, w, n));
        listings += SharedRollingFileSinkTestPeer::Listings(*sinks[w]);
      }
    }
    if (fifoReader >= 0) ::close(fifoReader);

    std::vector<uint64_t> own;
    std::multiset<std::string> kept;
    for (uint64_t sequence : Sequences(logs)) {
      const fs::path file = FileOf(logs, sequence);
      if (c.next != Next::kNothing && sequence == next) continue;  // and the victim below
      if (theirs.AreTheirs(file)) {
        EXPECT_EQ(fs::file_size(file), 0u) << sequence;
        continue;
      }
      own.push_back(sequence);
      const std::string text = ReadFile(file);
      EXPECT_LE(text.size(), kLimit) << sequence;
      for (size_t at = 0; at < text.size(); at += 15) kept.insert(text.substr(at, 15));
    }
    EXPECT_EQ(own, c.own);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(ReadFile(victim), "victim\n");
    EXPECT_FALSE(watch.OpenedForWriting());
    // Each sink lists the folder when it opens its first file; each file the
    // user's writing creates adds a listing to choose it and one to keep five,
    // and one for each other writer that follows it.
    uint64_t created = 0;
    for (uint64_t sequence : own) created += before.count(sequence) == 0 ? 1 : 0;
    const auto writers = static_cast<uint64_t>(c.writers);
    EXPECT_LE(listings, static_cast<uint64_t>(c.runs) * writers + 2 * writers * created);
  }
}

// A file of the user's after the highest number, under a name that does not
// parse back (as an earlier build could leave one): a full file at the top
// is not followed there, and the line is dropped.
TEST(SharedRollingFileSinkTest, NoLineGoesPastTheHighestNumber) {
  Testing::ScratchDir scratch;
  const fs::path logs = scratch.path() / "logs";
  const fs::path top = scratch.Write("logs/" + FileOf(logs, kTop).filename().string(), "ours\n");
  const fs::path beyond = scratch.Write("logs/" + FileOf(logs, kTop + 1).filename().string(), "");
  ASSERT_EQ(SharedRollingFileSink::ParseSequence(beyond.filename().string(), kStem, ".txt"),
            std::nullopt);
  auto sink = Sink(logs, 8);
  sink->WriteLine("line 1\n");
  sink->WriteLine("line 2\n");
  EXPECT_EQ(ReadFile(top), "ours\n");
  EXPECT_EQ(ReadFile(beyond), "");
}

// Another user's names above the user's file, the highest number among
// them, cost a bounded number of listings of the folder, not listings for
// each line: with n names and n lines against 16 n of each, the cost grows
// about linearly, where listings for each line would make it grow with the
// square.
TEST(SharedRollingFileSinkTest, PlantedNamesDoNotAddToTheCostOfEachLine) {
  Testing::KeepFreedMemory();
  auto costOf = [](int n) {
    Testing::ScratchDir scratch;
    const fs::path logs = scratch.path() / "logs";
    fs::create_directories(logs);
    std::ofstream(FileOf(logs, 0)) << "ours\n";
    AnotherUsersFiles theirs;
    for (int i = 0; i < n; ++i) {
      const uint64_t sequence = i + 1 < n ? 2 + 3 * static_cast<uint64_t>(i) : kTop;
      std::ofstream(FileOf(logs, sequence)) << "theirs\n";
      theirs.Add(FileOf(logs, sequence));
    }
    const auto start = Testing::ThreadCpuTime();
    // A first run, then a second that writes n lines.
    Sink(logs, kLogFileSizeLimitBytes, theirs)->WriteLine("first\n");
    auto sink = Sink(logs, kLogFileSizeLimitBytes, theirs);
    for (int i = 0; i < n; ++i) sink->WriteLine("line\n");
    const auto cost = Testing::ThreadCpuTime() - start;
    sink->Dispose();
    EXPECT_EQ(fs::file_size(FileOf(logs, 0)), 11 + 5 * static_cast<uintmax_t>(n));
    return cost;
  };
  constexpr int kNames = 100;
  Testing::Growth growth = Testing::CompareCosts(
      9, [&] { return costOf(kNames); }, [&] { return costOf(Testing::kSizeFactor * kNames); });
  EXPECT_LT(growth.ratio, Testing::kLinearithmicVersusQuadraticLimit) << growth;
}

TEST(SharedRollingFileSinkTest, WriterFollowsARollMadeByAnotherWriter) {
  Testing::ScratchDir scratch;
  auto first = Sink(scratch.path(), 20);
  auto second = Sink(scratch.path(), 20);
  first->WriteLine("first 0 (10 bytes)\n");  // opens the first file
  second->WriteLine("second 0\n");           // fills it past the limit
  second->WriteLine("second 1\n");           // starts _001
  first->WriteLine("first 1\n");             // must not go to the sealed file
  EXPECT_EQ(ReadFile(FileOf(scratch.path(), 0)), "first 0 (10 bytes)\n");
  EXPECT_EQ(ReadFile(FileOf(scratch.path(), 1)), "second 0\nsecond 1\n");
  EXPECT_EQ(ReadFile(FileOf(scratch.path(), 2)), "first 1\n");
}

TEST(SharedRollingFileSinkTest, WriterWhoseFileWasDeletedContinuesInTheNewest) {
  Testing::ScratchDir scratch;
  auto idle = Sink(scratch.path(), 1);
  auto busy = Sink(scratch.path(), 1);
  idle->WriteLine("idle 0\n");
  for (int i = 1; i <= 7; ++i) busy->WriteLine("busy " + std::to_string(i) + "\n");
  idle->WriteLine("idle 1\n");
  EXPECT_EQ(Sequences(scratch.path()), (std::vector<uint64_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(ReadFile(FileOf(scratch.path(), 8)), "idle 1\n");
}

// Something planted next to the user's file, under the next log name or
// above it: nothing reaches what it points at and nothing blocks. It neither
// seals the user's file nor is followed, and the lines go to the user's file.
TEST(SharedRollingFileSinkTest, WhatIsPlantedNextToTheUsersFileIsNeverWritten) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& planted, const fs::path& victim)> plant;
    bool seenAsAnotherUsers = false;
  } cases[] = {
      {"a symbolic link to another file",
       [](const fs::path& planted, const fs::path& victim) {
         fs::create_symlink(victim, planted);
       }},
      {"a dangling symbolic link",
       [](const fs::path& planted, const fs::path& victim) {
         fs::create_symlink(victim.string() + ".absent", planted);
       }},
      {"a hard link to another file",
       [](const fs::path& planted, const fs::path& victim) {
         fs::create_hard_link(victim, planted);
       }},
      {"a FIFO", [](const fs::path& planted, const fs::path&) { Testing::MakeFifo(planted); }},
      {"a directory",
       [](const fs::path& planted, const fs::path&) { fs::create_directory(planted); }},
      {"another user's file",
       [](const fs::path& planted, const fs::path&) { std::ofstream(planted) << "theirs\n"; },
       true},
  };
  // Each in a private folder and in one that everyone may write to.
  for (mode_t folderMode : {0700, 01777}) {
    for (uint64_t plantedAt : {1, 2}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(plantedAt) +
                     " in a folder of mode " + std::to_string(folderMode));
        Testing::ScratchDir scratch;
        const fs::path logs = scratch.path() / "logs";
        fs::create_directories(logs);
        ASSERT_EQ(::chmod(logs.c_str(), folderMode), 0);
        const fs::path victim = scratch.Write("victim.txt", "victim\n");
        scratch.Write("logs/" + FileOf(logs, 0).filename().string(), "ours\n");
        const fs::path planted = FileOf(logs, plantedAt);
        c.plant(planted, victim);
        AnotherUsersFiles theirs;
        if (c.seenAsAnotherUsers) theirs.Add(planted);
        auto sink = Sink(logs, 1024, theirs);
        EXPECT_TRUE(Testing::FinishesWithin(std::chrono::seconds(1),
                                            [&] {
                                              sink->WriteLine("line 1\n");
                                              sink->WriteLine("line 2\n");
                                            },
                                            {planted}));
        // A second sink of the same folder goes on in the same file.
        Sink(logs, 1024, theirs)->WriteLine("line 3\n");
        EXPECT_EQ(ReadFile(FileOf(logs, 0)), "ours\nline 1\nline 2\nline 3\n");
        EXPECT_EQ(Sequences(logs), (std::vector<uint64_t>{0, plantedAt}));
        EXPECT_EQ(ReadFile(victim), "victim\n");
        EXPECT_FALSE(fs::exists(victim.string() + ".absent"));
      }
    }
  }
}

// Runs `writes` and tells whether they ended within `limit`, a bound that
// holds on a loaded machine; when they did not, the holders are released, so
// that writes waiting for their locks end and the test fails instead of
// hanging.
bool EndsWithin(std::chrono::seconds limit, const std::function<void()>& writes,
                std::vector<std::unique_ptr<Testing::FileLockHolder>>& holders) {
  auto done = std::async(std::launch::async, writes);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  for (auto& holder : holders) holder->Release();
  done.get();
  return false;
}

// Runs one write that rolls and tells whether it ended without waiting for
// the holders' locks.
bool RollEndsWithoutWaiting(SharedRollingFileSink& sink,
                            std::vector<std::unique_ptr<Testing::FileLockHolder>>& holders) {
  return EndsWithin(
      std::chrono::seconds(10), [&] { sink.WriteLine("line\n"); }, holders);
}

// The user's log file, holding "earlier\n", made readable to others (its
// folders searchable), so that another user can lock it.
fs::path LogFileOthersMayRead(const Testing::ScratchDir& scratch) {
  const fs::path file = scratch.Write("logs/" + std::string(kLogFileName), "earlier\n");
  for (const fs::path& folder : {scratch.path(), file.parent_path()}) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(file, fs::perms(0644));
  return file;
}

using namespace std::chrono_literals;

// The user's log file, made readable to others, locked by another user who
// never lets go: the lines are dropped after a bounded wait for the lock
// (a run that logs many lines waits the full bound once, not once per line),
// the file is left as it was, and logging resumes once the lock is free. The
// sink waits 1 s here for the 5 s of a real one.
TEST(SharedRollingFileSinkTest, ALockThatAnotherUserKeepsDropsTheLinesAfterABoundedWait) {
  for (const auto& c : Testing::kBothLockModes) {
    SCOPED_TRACE(c.what);
    Testing::ScratchDir scratch;
    const fs::path file = LogFileOthersMayRead(scratch);
    std::vector<std::unique_ptr<Testing::FileLockHolder>> holders;
    holders.push_back(std::make_unique<Testing::FileLockHolder>(
        file, c.mode, Testing::FileLockHolder::Owner::kUnprivilegedUser));
    ASSERT_TRUE(holders.back()->Holding());

    auto sink = Sink(file.parent_path(), 1024);
    SharedRollingFileSinkTestPeer::SetLockWaits(*sink, 1000ms, 10ms);
    // Waiting the full bound for each of these lines would take 40 s.
    EXPECT_TRUE(EndsWithin(
        std::chrono::seconds(30),
        [&] {
          for (int i = 0; i < 40; ++i) sink->WriteLine("line " + std::to_string(i) + "\n");
        },
        holders));
    EXPECT_EQ(Sequences(file.parent_path()), std::vector<uint64_t>{0});
    EXPECT_EQ(ReadFile(file), "earlier\n");

    holders.back()->Release();
    sink->WriteLine("after the release\n");
    EXPECT_EQ(ReadFile(file), "earlier\nafter the release\n");
  }
}

// Another user who frees the lock for a moment after a line has waited the
// full bound, and takes it again: no later line waits the full bound again,
// however often that happens, and a line that comes while the lock is free
// is written.
TEST(SharedRollingFileSinkTest, ALockFreedForAMomentAndTakenAgainCostsNoSecondFullWait) {
  Testing::ScratchDir scratch;
  const fs::path file = LogFileOthersMayRead(scratch);
  auto holdIt = [&] {
    auto holder = std::make_unique<Testing::FileLockHolder>(
        file, Testing::FileLockHolder::Mode::kExclusive,
        Testing::FileLockHolder::Owner::kUnprivilegedUser);
    EXPECT_TRUE(holder->Holding());
    return holder;
  };
  auto holder = holdIt();
  auto sink = Sink(file.parent_path(), 1024);
  // A line that waited the full bound again would take 4 s.
  SharedRollingFileSinkTestPeer::SetLockWaits(*sink, 4000ms, 200ms);
  sink->WriteLine("waits the full bound\n");
  std::string written = "earlier\n";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    holder->Release();
    sink->WriteLine("free " + std::to_string(round) + "\n");
    written += "free " + std::to_string(round) + "\n";
    holder = holdIt();
    const auto start = std::chrono::steady_clock::now();
    sink->WriteLine("held again\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  holder->Release();
  EXPECT_EQ(ReadFile(file), written);
}

// Once another user's lock is gone for good after a line waited the full
// bound, lines are written again, also when one of the user's own writers
// holds the lock for a moment as a line comes (the short wait is for them).
TEST(SharedRollingFileSinkTest, AfterALockIsReleasedForGoodLinesAreWrittenAgain) {
  Testing::ScratchDir scratch;
  const fs::path file = LogFileOthersMayRead(scratch);
  std::vector<std::unique_ptr<Testing::FileLockHolder>> holders;
  holders.push_back(
      std::make_unique<Testing::FileLockHolder>(file, Testing::FileLockHolder::Mode::kExclusive,
                                                Testing::FileLockHolder::Owner::kUnprivilegedUser));
  ASSERT_TRUE(holders.back()->Holding());
  auto sink = Sink(file.parent_path(), 1024);
  // The wait after the full one is long here, so that the own writer's
  // hold of 0.1 s stays far inside it on a loaded machine.
  SharedRollingFileSinkTestPeer::SetLockWaits(*sink, 1000ms, 3000ms);
  sink->WriteLine("dropped\n");
  holders.back()->Release();

  // The user's own writer frees the lock 0.1 s after the line starts waiting.
  holders.push_back(std::make_unique<Testing::FileLockHolder>(file));
  ASSERT_TRUE(holders.back()->Holding());
  EXPECT_TRUE(EndsWithin(
      std::chrono::seconds(10),
      [&] {
        auto line = std::async(std::launch::async, [&] { sink->WriteLine("line 1\n"); });
        std::this_thread::sleep_for(100ms);
        holders.back()->Release();
        line.get();
      },
      holders));
  sink->WriteLine("line 2\n");
  EXPECT_EQ(ReadFile(file), "earlier\nline 1\nline 2\n");
}

// The folder "logs" in `scratch` with the user's files 0 to 4, "old\n" each.
fs::path FiveOldFiles(const Testing::ScratchDir& scratch) {
  const fs::path logs = scratch.path() / "logs";
  for (uint64_t sequence = 0; sequence < 5; ++sequence) {
    scratch.Write("logs/" + FileOf(logs, sequence).filename().string(), "old\n");
  }
  return logs;
}

// The user's newest file cannot be written (made read-only), so the run
// starts a new file after it: that first file of the run, like a roll, leaves
// only the user's five newest files.
TEST(SharedRollingFileSinkTest, TheFirstFileOfARunKeepsOnlyTheFiveNewest) {
  Testing::ScratchDir scratch;
  const fs::path logs = FiveOldFiles(scratch);
  fs::permissions(scratch.path(), fs::perms::others_exec, fs::perm_options::add);
  // The files must be the user's that the child acts for.
  if (::geteuid() == 0) {
    for (const fs::path& path : {logs, FileOf(logs, 0), FileOf(logs, 1), FileOf(logs, 2),
                                 FileOf(logs, 3), FileOf(logs, 4)}) {
      ASSERT_EQ(::chown(path.c_str(), Testing::kUnprivilegedUid, Testing::kUnprivilegedGid), 0);
    }
  }
  const int status = Testing::RunUnprivileged([&] {
    if (::chmod(FileOf(logs, 4).c_str(), 0400) != 0) return 2;
    Sink(logs, 1024)->WriteLine("line\n");
    if (ReadFile(FileOf(logs, 5)) != "line\n") return 3;
    return Sequences(logs) == std::vector<uint64_t>{1, 2, 3, 4, 5} ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// In a folder that others may write to, another user may plant files under
// the log's names, numbered below the user's newest, and keep one of them
// locked. A roll neither waits for that lock nor counts, opens or deletes
// anything that is not a regular file of the user: it keeps the user's five
// newest files and leaves what was planted as it was.
TEST(SharedRollingFileSinkTest, ARollLeavesWhatOthersPlantedAndKeepsTheUsersFiveNewest) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files to another user";
  for (mode_t folderMode : {0777, 01777}) {
    SCOPED_TRACE("a folder of mode " + std::to_string(folderMode));
    Testing::ScratchDir scratch;
    const fs::path logs = scratch.path() / "logs";
    fs::create_directories(logs);
    ASSERT_EQ(::chmod(logs.c_str(), folderMode), 0);
    const fs::path victim = scratch.Write("victim.txt", "victim\n");
    // Theirs: 0, 2, 4 and a link at 6; ours: 1, 3, 5 and 7 to 9. The limit
    // makes the next line roll to 10.
    const std::vector<uint64_t> theirs = {0, 2, 4};
    for (uint64_t sequence : theirs) {
      const fs::path file = FileOf(logs, sequence);
      std::ofstream(file) << "theirs " << sequence << "\n";
      ASSERT_EQ(::chown(file.c_str(), Testing::kUnprivilegedUid, Testing::kUnprivilegedGid), 0);
    }
    fs::create_symlink(victim, FileOf(logs, 6));
    for (uint64_t sequence : {1, 3, 5, 7, 8, 9}) {
      std::ofstream(FileOf(logs, sequence)) << "ours " << sequence << "\n";
    }
    std::vector<std::unique_ptr<Testing::FileLockHolder>> holders;
    for (uint64_t sequence : {0, 2}) {
      holders.push_back(std::make_unique<Testing::FileLockHolder>(FileOf(logs, sequence)));
      ASSERT_TRUE(holders.back()->Holding());
    }

    auto sink = std::make_shared<SharedRollingFileSink>(
        logs / kLogFileName, std::make_shared<OutputTemplateFormatter>(kOutputTemplate), 8,
        kRetainedLogFileCount);
    EXPECT_TRUE(RollEndsWithoutWaiting(*sink, holders));
    sink->Dispose();

    EXPECT_EQ(Sequences(logs), (std::vector<uint64_t>{0, 2, 4, 5, 6, 7, 8, 9, 10}));
    for (uint64_t sequence : {5, 7, 8, 9}) {
      EXPECT_EQ(ReadFile(FileOf(logs, sequence)), "ours " + std::to_string(sequence) + "\n");
    }
    EXPECT_EQ(ReadFile(FileOf(logs, 10)), "line\n");
    for (uint64_t sequence : theirs) {
      SCOPED_TRACE(sequence);
      struct stat st {};
      ASSERT_EQ(::lstat(FileOf(logs, sequence).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, Testing::kUnprivilegedUid);
      EXPECT_EQ(ReadFile(FileOf(logs, sequence)), "theirs " + std::to_string(sequence) + "\n");
    }
    EXPECT_TRUE(fs::is_symlink(FileOf(logs, 6)));
    EXPECT_EQ(ReadFile(victim), "victim\n");
  }
}

// A file of the user's that another process keeps locked (a writer in the
// middle of its line, or a process that never lets go) does not hold up a
// roll: it is left to a later roll, which deletes it once the lock is free.
TEST(SharedRollingFileSinkTest, ALockedOldFileIsDeletedByALaterRoll) {
  Testing::ScratchDir scratch;
  const fs::path logs = FiveOldFiles(scratch);
  std::vector<std::unique_ptr<Testing::FileLockHolder>> holders;
  holders.push_back(std::make_unique<Testing::FileLockHolder>(FileOf(logs, 0)));
  ASSERT_TRUE(holders.back()->Holding());
  auto sink = Sink(logs, 1);
  EXPECT_TRUE(RollEndsWithoutWaiting(*sink, holders));
  EXPECT_EQ(Sequences(logs), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
  holders.back()->Release();
  sink->WriteLine("line\n");
  EXPECT_EQ(Sequences(logs), (std::vector<uint64_t>{2, 3, 4, 5, 6}));
}

// A file of ours that someone links elsewhere after the sink opened it.
TEST(SharedRollingFileSinkTest, AFileLinkedElsewhereWhileOpenIsLeft) {
  Testing::ScratchDir scratch;
  const fs::path logs = scratch.path() / "logs";
  auto sink = Sink(logs, 1024);
  sink->WriteLine("line 1\n");
  fs::create_hard_link(FileOf(logs, 0), scratch.path() / "theirs.txt");
  sink->WriteLine("line 2\n");
  EXPECT_EQ(ReadFile(scratch.path() / "theirs.txt"), "line 1\n");
  EXPECT_EQ(ReadFile(FileOf(logs, 1)), "line 2\n");
}

// The default log folder lives in the shared temporary folder: a link put
// in its place by another user, or another user's folder, is not used, and
// nothing is written where it points. A folder of ours that others may
// write to is used: its mode is the user's choice.
TEST(SharedRollingFileSinkTest, RefusesALogFolderThatIsNotSafelyOurs) {
  Testing::ScratchDir scratch;
  const fs::path own = scratch.path() / "own";
  fs::create_directories(own);
  const fs::path link = scratch.path() / "TarnwickLogs";
  fs::create_symlink(own, link);
  struct stat linkStat {};
  ASSERT_EQ(::lstat(link.c_str(), &linkStat), 0);
  const auto linkIsTheirs = [ino = linkStat.st_ino](const struct stat& st) {
    return st.st_ino != ino;
  };
  auto formatter = std::make_shared<OutputTemplateFormatter>(kOutputTemplate);
  SharedRollingFileSink(link / kLogFileName, formatter, 1024, kRetainedLogFileCount, linkIsTheirs)
      .WriteLine("through another user's link\n");
  EXPECT_TRUE(fs::is_empty(own));

  // Our own link is followed.
  Sink(link, 1024)->WriteLine("through our link\n");
  EXPECT_EQ(ReadFile(FileOf(own, 0)), "through our link\n");

  for (mode_t mode : {0770, 0775, 0707, 0777, 01777}) {
    SCOPED_TRACE(mode);
    const fs::path shared = scratch.path() / ("shared-" + std::to_string(mode));
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
    Sink(shared, 1024)->WriteLine("a line\n");
    EXPECT_EQ(ReadFile(FileOf(shared, 0)), "a line\n");
  }
  for (mode_t mode : {0700, 0775, 01777}) {
    SCOPED_TRACE(mode);
    const fs::path theirs = scratch.path() / ("theirs-" + std::to_string(mode));
    fs::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), mode), 0);
    SharedRollingFileSink(theirs / kLogFileName, formatter, 1024, kRetainedLogFileCount,
                          [](const struct stat&) { return false; })
        .WriteLine("a line\n");
    EXPECT_TRUE(fs::is_empty(theirs));
  }
}

// Real processes writing one log at the same time, with and without rolls:
// no line is lost and every line is whole.
TEST(SharedRollingFileSinkTest, ManyProcessesShareOneRollingFile) {
  struct Case {
    int writers;
    int lines;
    uint64_t limit;
    // Whether the files roll, so that the oldest lines are deleted.
    bool rolls;
  } cases[] = {
      {6, 3000, 32 * 1024, true},
      {48, 300, kLogFileSizeLimitBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.writers) + " writers");
    Testing::ScratchDir scratch;
    fs::path directory = scratch.path() / "logs";
    fs::path start = scratch.path() / "start";

    std::vector<Testing::ProcessResult> results(c.writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < c.writers; ++w) {
      threads.emplace_back([&, w] {
        results[w] = Testing::RunProcess(
            {Testing::BuiltProgram("tarnwick-logging-helper"), "roll", directory.string(),
             std::to_string(c.limit), std::to_string(c.lines), std::to_string(w), start.string()});
      });
    }
    scratch.Write("start", "");
    for (auto& t : threads) t.join();
    for (const auto& r : results) ASSERT_EQ(r.exitCode, 0) << r.stderrText;

    std::vector<uint64_t> sequences = Sequences(directory);
    if (c.rolls) {
      // Five files remain, numbered on from the first: the oldest were deleted.
      ASSERT_EQ(sequences.size(), 5u);
      EXPECT_GE(sequences.front(), 5u);
      for (size_t i = 1; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], sequences[i - 1] + 1);
    } else {
      EXPECT_EQ(sequences, std::vector<uint64_t>{0});
    }

    // Every line is whole and carries exactly its writer's text; each writer's
    // lines run on without a gap, in file order, to its last line (from its
    // first when no file was deleted).
    static const std::regex kMessage(R"(^Writer (\d+) line (\d+) (x*)$)");
    std::map<int, std::vector<int>> numbersByWriter;
    for (uint64_t sequence : sequences) {
      std::string text = ReadFile(FileOf(directory, sequence));
      EXPECT_LE(text.size(), c.limit);
      bool ok = false;
      auto lines = Testing::ParseLogLines(text, ok);
      EXPECT_TRUE(ok) << "broken line in file " << sequence;
      for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line.message, m, kMessage)) << line.message;
        int number = std::stoi(m[2]);
        EXPECT_EQ(m[3].length(), (number * 37) % 120) << line.message;
        numbersByWriter[std::stoi(m[1])].push_back(number);
      }
    }
    if (c.rolls) {
      ASSERT_FALSE(numbersByWriter.empty());
    } else {
      EXPECT_EQ(numbersByWriter.size(), static_cast<size_t>(c.writers));
    }
    for (const auto& [writer, numbers] : numbersByWriter) {
      EXPECT_EQ(numbers.back(), c.lines - 1) << "writer " << writer;
      if (!c.rolls) {
        EXPECT_EQ(numbers.front(), 0) << "writer " << writer;
      }
      for (size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "writer " << writer;
      }
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
