/*
 * Runs a channel's error record and a file's open, read, write and position calls against real
 * paths: a temporary folder, a named pipe and two device nodes. Each test makes its own objects,
 * so none relies on the order in which they run. The error codes are checked next to the byte
 * counts, because callers tell a short read from the end by both.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ptlib/file.h"
#include "testing/fixtures.h"

namespace {

using testing_support::TempRoot;

// The failed read marks the read group and the general group and leaves the write group alone.
// Setting NoError on the write group then overwrites the general group too, while the read group
// keeps NotOpen.
TEST(PChannel, ErrorsAreKeptPerGroupAndInTheGeneralGroup) {
  platform::PChannel channel;
  char byte = 0;
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(channel.Read(&byte, 1));
  EXPECT_EQ(channel.GetErrorCode(platform::PChannel::LastReadError), platform::PChannel::NotOpen);
  EXPECT_EQ(channel.GetErrorCode(platform::PChannel::LastGeneralError), platform::PChannel::NotOpen);
  EXPECT_EQ(channel.GetErrorCode(platform::PChannel::LastWriteError), platform::PChannel::NoError);
  EXPECT_TRUE(channel.SetErrorValues(platform::PChannel::NoError, 0, platform::PChannel::LastWriteError));
  EXPECT_EQ(channel.GetErrorCode(), platform::PChannel::NoError) << "the general group follows the last error";
  EXPECT_EQ(channel.GetErrorCode(platform::PChannel::LastReadError), platform::PChannel::NotOpen);
  EXPECT_FALSE(channel.Close());

  struct Case {
    platform::PChannel::Errors code;
    int osError;
    std::string text;
  } cases[] = {
      {platform::PChannel::NoError, 0, ""},
      {platform::PChannel::NotFound, 0, "Object not found"},
      {platform::PChannel::Miscellaneous, 0, "Miscellaneous error"},
      {platform::PChannel::Miscellaneous, ENOSPC, std::strerror(ENOSPC)},
  };
  // The operating system's text is expected for Miscellaneous with a nonzero code. It is fetched
  // with strerror, so the test holds whatever wording the C library uses.
  for (const auto& c : cases) EXPECT_EQ(platform::PChannel::ErrorText(c.code, c.osError), c.text);
}

TEST(PFile, ReadWriteCountsPositionsAndTheEnd) {
  TempRoot root;
  const auto path = root.path() / "data.raw";
  platform::PFile file;
  EXPECT_FALSE(file.Open(path, platform::PFile::ReadOnly)) << "reading needs the file";
  EXPECT_EQ(file.GetErrorCode(), platform::PChannel::NotFound);
  ASSERT_TRUE(file.Open(path, platform::PFile::WriteOnly));
  ASSERT_TRUE(file.Write("0123456789", 10));
  EXPECT_EQ(file.GetLastWriteCount(), 10);
  ASSERT_TRUE(file.Close());

  ASSERT_TRUE(file.Open(path, platform::PFile::ReadOnly));
  EXPECT_EQ(file.GetLength(), 10);
  char buffer[8];
  ASSERT_TRUE(file.Read(buffer, 8));
  EXPECT_EQ(file.GetLastReadCount(), 8);
  // Of the ten bytes the first read took eight, so two are left for this one; the read after it
  // finds none and fails with a count of 0.
  ASSERT_TRUE(file.Read(buffer, 8));
  EXPECT_EQ(file.GetLastReadCount(), 2) << "a short read at the end still succeeds";
  EXPECT_FALSE(file.Read(buffer, 8)) << "the end itself fails";
  EXPECT_EQ(file.GetLastReadCount(), 0);
  ASSERT_TRUE(file.SetPosition(3));
  ASSERT_TRUE(file.Read(buffer, 1));
  EXPECT_EQ(buffer[0], '3');
  EXPECT_EQ(file.GetPosition(), 4);
  EXPECT_FALSE(file.Write("x", 1)) << "opened for reading";
}

// The pipe is created with read and write rights for its owner, so its kind and not its
// permissions must cause the refusal. If the read-only case did open it, the test would hang
// instead of failing.
TEST(PFile, DevicesAndPipesAreNotFiles) {
  TempRoot root;
  const auto fifo = root.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    platform::PFile::OpenMode mode;
  } cases[] = {
      {fifo.string(), platform::PFile::ReadOnly},  // would wait for a writer if opened as a file
      {fifo.string(), platform::PFile::ReadWrite},
      {"/dev/null", platform::PFile::ReadOnly},
      {root.path().string(), platform::PFile::ReadOnly},
  };
  for (const auto& c : cases) {
    platform::PFile file;
    EXPECT_FALSE(file.Open(c.path, c.mode)) << c.path;
    EXPECT_FALSE(file.IsOpen());
  }
}

// Linux lets this device be opened but answers a write with ENOSPC, which must come out as
// DiskFull. A device opened for writing is therefore accepted, unlike the read-only one in the
// test above.
TEST(PFile, AFullDeviceOpensForWritingAndRefusesTheBytes) {
  platform::PFile file;
  ASSERT_TRUE(file.Open("/dev/full", platform::PFile::WriteOnly));
  EXPECT_FALSE(file.Write("abcd", 4));
  EXPECT_EQ(file.GetLastWriteCount(), 0);
  EXPECT_EQ(file.GetErrorCode(platform::PChannel::LastWriteError), platform::PChannel::DiskFull);
}

}  // namespace
