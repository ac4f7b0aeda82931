#include "base_library/core/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <thread>

#include "base_library/core/exception.h"
#include "tests/support/fifo.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Core {
namespace {

constexpr size_t kMebibyte = size_t{1024} * 1024;
// What one read of ReadToEnd asks for.
constexpr size_t kReadChunk = size_t{64} * 1024;

// Which kinds of file are kept by each open: regular files always, FIFOs
// only where asked for, directories and devices never. No open waits.
TEST(FileDescriptorTest, OpensOnlyTheKindsOfFileAskedFor) {
  Testing::ScratchDir dir;
  const auto file = dir.Write("file.json", "{}");
  const auto fifo = dir.path() / "fifo";
  Testing::MakeFifo(fifo);
  struct Case {
    std::filesystem::path path;
    int regularOnly;  // errno of OpenRegularFile, 0 when it opens
    int orFifo;       // errno of OpenRegularFileOrFifo
  } cases[] = {
      {file, 0, 0},
      {fifo, EPERM, 0},
      {dir.path(), EISDIR, EISDIR},
      {"/dev/zero", EPERM, EPERM},
      {dir.path() / "missing", ENOENT, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool done =
        Testing::FinishesWithin(std::chrono::seconds(5),
                                [&] {
                                  errno = 0;
                                  UniqueFd regular = OpenRegularFile(c.path, O_RDONLY);
                                  EXPECT_EQ(regular ? 0 : errno, c.regularOnly);
                                  errno = 0;
                                  UniqueFd either = OpenRegularFileOrFifo(c.path, O_RDONLY);
                                  EXPECT_EQ(either ? 0 : errno, c.orFifo);
                                  if (either) {
                                    // Blocking again, as asked; a FIFO without writer reads as
                                    // empty.
                                    EXPECT_EQ(::fcntl(either.Get(), F_GETFL) & O_NONBLOCK, 0);
                                    EXPECT_EQ(ReadToEnd(either, "x"), c.path == file ? "{}" : "");
                                  }
                                },
                                {fifo});
    EXPECT_TRUE(done);
  }
}

TEST(FileDescriptorTest, ReadsNoMoreThanTheLimit) {
  Testing::ScratchDir dir;
  struct Case {
    size_t size;
    size_t limit;
    const char* failure;  // nullptr when the whole file is read
  } cases[] = {
      {0, 0, nullptr},
      {10, 10, nullptr},
      {11, 10, ": File too large (more than 10 bytes)"},
      {kMebibyte, kMebibyte, nullptr},
      {kMebibyte + 1, kMebibyte, ": File too large (more than 1 MiB)"},
      {3 * kMebibyte, kMebibyte + 1, ": File too large (more than 1048577 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content(c.size, 'x');
    const auto file = dir.Write("file", content);
    UniqueFd fd = OpenRegularFile(file, O_RDONLY);
    ASSERT_TRUE(fd);
    if (c.failure == nullptr) {
      EXPECT_EQ(ReadToEnd(fd, file.string(), c.limit), content);
      continue;
    }
    try {
      ReadToEnd(fd, file.string(), c.limit);
      ADD_FAILURE() << "no failure";
    } catch (const IOException& e) {
      EXPECT_EQ(e.Message(), file.string() + c.failure);
    }
  }
}

// A regular file is read into a buffer of its size and the one byte more
// whose read shows the end, not one grown to twice that on the way; a pipe,
// which tells no size, is read in full however much it brings, into a
// buffer that grows by doubling but never past the limit and one chunk.
TEST(FileDescriptorTest, ReadsToTheEndIntoABufferOfTheFilesSize) {
  constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  Testing::ScratchDir dir;
  struct Case {
    const char* what;
    bool pipe;
    size_t size;
    size_t limit;
  } cases[] = {
      {"a regular file", false, 3 * kMebibyte + 5, kNoLimit},
      {"a regular file below the limit", false, 3 * kMebibyte + 5, 16 * kMebibyte},
      {"a regular file of the limit's size", false, 3 * kMebibyte, 3 * kMebibyte},
      {"a regular file of whole chunks", false, 2 * kMebibyte, kNoLimit},
      {"a pipe", true, 5 * kMebibyte + 3, kNoLimit},
      {"a pipe below the limit", true, 5 * kMebibyte + 3, 16 * kMebibyte},
      {"a pipe of the limit's size", true, 16 * kMebibyte, 16 * kMebibyte},
      {"a pipe with a limit between two doublings", true, 9 * kMebibyte, 9 * kMebibyte + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>('a' + i % 23);
    // The writer is joined however the case ends. It is declared before the
    // read end, so that a read that fails closes that end first: the
    // writer's next write then fails with EPIPE (SIGPIPE is blocked in its
    // thread) instead of waiting for a reader that is gone.
    std::jthread writer;
    UniqueFd fd;
    if (c.pipe) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      fd.Reset(ends[0]);
      // Written in pieces that do not match the reader's, then closed.
      writer = std::jthread([&content, out = ends[1]] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::string_view rest = content;
        while (!rest.empty()) {
          const ssize_t n = ::write(out, rest.data(), std::min<size_t>(rest.size(), 10007));
          if (n <= 0) break;
          rest.remove_prefix(static_cast<size_t>(n));
        }
        ::close(out);
      });
    } else {
      fd = OpenRegularFile(dir.Write("file", content), O_RDONLY);
      ASSERT_TRUE(fd);
    }
    const std::string read = ReadToEnd(fd, "x", c.limit);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(read.size(), c.size);
    EXPECT_TRUE(read == content);
    if (!c.pipe) {
      EXPECT_LT(read.capacity(), c.size + kReadChunk);
    } else if (c.limit != kNoLimit) {
      EXPECT_LE(read.capacity(), c.limit + kReadChunk);
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Core
