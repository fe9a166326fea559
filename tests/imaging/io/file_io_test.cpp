// Input reading (regular files only, in parts, cancellable), unnamed working and output files with
// their named fallback, and the start-up sweep of stale working files. Also built against the
// portable system layer, where every file is the named kind.
#include "imaging/io/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/io/os_files.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Whether this build's system layer has unnamed files at all.
bool LayerHasUnnamedFiles() {
  // Any layer other than the one named "posix" counts as having unnamed files.
  return std::string(os::FilesLayerName()) != "posix";
}

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ImageError& e) {
    return e.what();
  }
  return "no error";
}

// SetUnnamedFilesEnabled is a global setting; TearDown turns it back on so a test that disables it
// cannot affect later tests.
class FileIoTest : public ScratchFolderTest {
 protected:
  void TearDown() override {
    SetUnnamedFilesEnabled(true);
    ScratchFolderTest::TearDown();
  }
};

TEST_F(FileIoTest, InputsMustBeRegularFilesOnceLinksAreFollowed) {
  const std::string fifo = root_ + "/pipe.png";
  // Names ending in .png show that refusal depends on the file's kind, not its extension.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = root_ + "/zero.png";
  fs::create_symlink("/dev/zero", device);
  const std::string linked = root_ + "/linked.png";
  const std::string real = In("real.png", BytesOf("data"));
  fs::create_symlink(real, linked);

  // A FIFO without a writer would block an ordinary open; /dev/zero would never end.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { ReadFileBytes(fifo); }), fifo + " is not a regular file");
  EXPECT_EQ(ErrorOf([&] { ReadFileBytes(device); }), device + " is not a regular file");
  // Twenty seconds bounds the FIFO and device checks, so a blocking open or an endless read fails
  // here instead of hanging.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // A folder gets the open error with the system's reason, unlike the FIFO and device, which get
  // the regular-file text.
  EXPECT_EQ(ErrorOf([&] { ReadFileBytes(root_); }),
            "Cannot open file \"" + root_ + "\". Is a directory");
  EXPECT_EQ(ReadFileBytes(linked), BytesOf("data"));
}

TEST_F(FileIoTest, ReadsStopOnceTheCancelFlagIsSet) {
  const std::string path = In("a.bmp", Bytes(300000, 7));
  std::atomic<bool> cancel{true};
  {
    // The flag is read on each read: clearing it inside the scope lets the next read succeed, and
    // raising it again before the scope ends has no effect afterwards.
    const ScopedReadCancel scope(&cancel);
    EXPECT_THROW(ReadFileBytes(path), CancelledError);
    cancel = false;
    EXPECT_EQ(ReadFileBytes(path).size(), 300000u);
    cancel = true;
  }
  // Outside the scope the flag no longer applies.
  EXPECT_EQ(ReadFileBytes(path).size(), 300000u);
}

TEST_F(FileIoTest, InputFilesReadPiecesFromAnyOffsetStraightIntoTheirMemory) {
  // 100 header bytes plus 3000 rows of 7 bytes, 21100 in all, filled by i * 31 + i / 256 so
  // neighbouring offsets hold different bytes.
  Bytes content(100 + 3000 * 7);
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  const std::string path = In("rows.bmp", content);
  InputFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.Size(), content.size());
  const std::uint64_t end = content.size();
  struct Case {
    const char* what;
    std::uint64_t offset;
    std::vector<std::size_t> sizes;
    bool whole;
  };
  const Case cases[] = {
      // More pieces than one call of the system takes; later cases read backwards, so nothing
      // may depend on a position left behind.
      {"3000 rows after a header", 100, std::vector<std::size_t>(3000, 7), true},
      {"the header", 0, {100}, true},
      {"empty pieces among them", 5, {0, 3, 0, 0, 9, 0}, true},
      {"up to the exact end", end - 4, {4}, true},
      {"one byte past the end", end - 4, {3, 2}, false},
      {"from the end", end, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> buffers;
    // Each buffer starts as 0xEE, so a byte the read left unfilled would show in the comparison.
    for (std::size_t size : c.sizes) buffers.emplace_back(size, 0xEE);
    std::vector<std::span<std::uint8_t>> pieces(buffers.begin(), buffers.end());
    ASSERT_EQ(file.ReadAt(c.offset, pieces), c.whole);
    // Buffers of a failed read are not examined.
    if (!c.whole) continue;
    Bytes got;
    for (const Bytes& buffer : buffers) got.insert(got.end(), buffer.begin(), buffer.end());
    // The pieces, joined in order, must equal the file from the offset on.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + c.offset));
  }

  std::atomic<bool> cancel{true};
  {
    const ScopedReadCancel scope(&cancel);
    Bytes header(100);
    const std::span<std::uint8_t> piece[] = {header};
    // ReadAt obeys the cancel flag as ReadFileBytes does.
    EXPECT_THROW(file.ReadAt(0, piece), CancelledError);
  }
  // Only regular files open, a FIFO without waiting for a writer.
  const std::string fifo = root_ + "/pipe.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(InputFile().Open(fifo));
  EXPECT_FALSE(InputFile().Open(root_));
  EXPECT_FALSE(InputFile().Open(root_ + "/missing.bmp"));
}

TEST_F(FileIoTest, WorkingFilesHaveNoNameUnlessTheFileSystemLacksUnnamedFiles) {
  if (LayerHasUnnamedFiles()) {
    TempFile temp(root_ + "/", "temp", ".bmp");
    temp.Write(BytesOf("pixels"));
    EXPECT_EQ(temp.Read(), BytesOf("pixels"));
    // An unnamed working file has an empty Path, and the folder gains no entry.
    EXPECT_EQ(temp.Path(), "");
    EXPECT_EQ(Names(root_), std::vector<std::string>{"out"});  // nothing a kill could leave
  }
  SetUnnamedFilesEnabled(false);
  {
    TempFile temp(root_ + "/", "temp", ".bmp");
    temp.Write(BytesOf("pixels"));
    EXPECT_EQ(temp.Read(), BytesOf("pixels"));
    const std::string name = fs::path(temp.Path()).filename();
    // The fallback name is temp, 8 more characters and .bmp: 4 + 8 + 4 = 16.
    EXPECT_EQ(name.size(), 16u);
    EXPECT_TRUE(name.starts_with("temp") && name.ends_with(".bmp")) << name;
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"out", name}));
  }
  // The named file is removed when its TempFile leaves scope.
  EXPECT_EQ(Names(root_), std::vector<std::string>{"out"});
  // The error names the path from prefix and suffix alone, without the 8 middle characters.
  EXPECT_EQ(ErrorOf([&] { TempFile(root_ + "/gone/", "temp", ".bmp"); }),
            "Cannot create file \"" + root_ + "/gone/temp.bmp\". No such file or directory");
}

TEST_F(FileIoTest, PublishingNeverReplacesAndLeavesNothingHiddenInEitherMode) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named fallback");
    SetUnnamedFilesEnabled(unnamed);
    // out_ is recreated for each mode so the second pass starts empty.
    fs::remove_all(out_);
    fs::create_directory(out_);
    EXPECT_EQ(PublishFile(out_ + "a.png", BytesOf("one")), out_ + "a.png");
    EXPECT_EQ(ErrorOf([&] { PublishFile(out_ + "a.png", BytesOf("two")); }),
              "Cannot create file \"" + out_ + "a.png\". File exists");
    // NameClash::kNextFree takes the next free name, "a (2).png", and leaves the first file as it
    // was.
    EXPECT_EQ(PublishFile(out_ + "a.png", BytesOf("three"), NameClash::kNextFree),
              out_ + "a (2).png");
    EXPECT_EQ(ReadFileBytes(out_ + "a.png"), BytesOf("one"));
    EXPECT_EQ(ReadFileBytes(out_ + "a (2).png"), BytesOf("three"));
    // Only the two outputs remain, so neither mode left a hidden part file.
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"a (2).png", "a.png"}));
  }
}

TEST_F(FileIoTest, StartUpSweepRemovesOnlyOurOldWorkingFiles) {
  // lutimes sets access and modification times on the path itself, so a link is aged rather than
  // its target.
  const auto age = [&](const std::string& name, int hours) {
    const std::string path = root_ + "/" + name;
    const timeval when[2] = {{std::time(nullptr) - hours * 3600, 0},
                             {std::time(nullptr) - hours * 3600, 0}};
    ASSERT_EQ(::lutimes(path.c_str(), when), 0) << name;
  };
  // Names of exactly this shape, temp plus 8 lowercase letters or digits plus .bmp, are the ones
  // the sweep may take.
  const std::vector<std::string> old = {"tempab12cd34.bmp", "temp0000zzzz.bmp"};
  for (const std::string& name : old) In(name, BytesOf("x"));
  // Names of other shapes, fresh files, links and folders are someone else's or still in use.
  In("temp.bmp", BytesOf("x"));
  In("tempAB12CD34.bmp", BytesOf("x"));
  In("tempab12cd34.png", BytesOf("x"));
  In("tempab12cd3.bmp", BytesOf("x"));
  In("tempfresh123.bmp", BytesOf("x"));
  const std::string target = In("target", BytesOf("x"));
  fs::create_symlink(target, root_ + "/templink1234.bmp");
  fs::create_directory(root_ + "/tempfolder12.bmp");
  for (const std::string& name : old) age(name, 25);
  for (const char* name : {"temp.bmp", "tempAB12CD34.bmp", "tempab12cd34.png", "tempab12cd3.bmp",
                           "templink1234.bmp", "tempfolder12.bmp"})
    age(name, 48);
  age("tempfresh123.bmp", 23);

  // Only the two 25-hour files of the right shape go; tempfresh123.bmp at 23 hours stays, so the
  // age limit lies between 23 and 25 hours.
  EXPECT_EQ(RemoveStaleWorkingFiles(root_), 2);
  EXPECT_EQ(Names(root_),
            (std::vector<std::string>{"out", "target", "temp.bmp", "tempAB12CD34.bmp",
                                      "tempab12cd3.bmp", "tempab12cd34.png", "tempfolder12.bmp",
                                      "tempfresh123.bmp", "templink1234.bmp"}));
  // A missing folder sweeps nothing and reports 0 instead of failing.
  EXPECT_EQ(RemoveStaleWorkingFiles(root_ + "/missing/"), 0);
}

TEST_F(FileIoTest, ARunSweepsOnlyOurStalePartFilesFromAnOutputFolderBeforeWritingThere) {
  const auto age = [&](const std::string& name, int hours) {
    const std::string path = out_ + name;
    const timeval when[2] = {{std::time(nullptr) - hours * 3600, 0},
                             {std::time(nullptr) - hours * 3600, 0}};
    ASSERT_EQ(::lutimes(path.c_str(), when), 0) << name;
  };
  const auto put = [&](const std::string& name) {
    // Each part file gets 4096 bytes, so sweeping non-empty files is covered.
    std::ofstream(out_ + name) << std::string(4096, 'p');
  };
  put(".hazewright-ab12cd34.part");  // a killed run's, two days old
  put(".hazewright-fresh123.part");  // a run in progress
  put(".hazewright-AB12CD34.part");  // not a shape we make
  put(".hazewright-ab12cd3.part");
  put("keep.part");
  const std::string target = root_ + "/target";
  std::ofstream(target) << "x";
  fs::create_symlink(target, out_ + ".hazewright-link1234.part");
  fs::create_directory(out_ + ".hazewright-fold1234.part");
  for (const char* name :
       {".hazewright-ab12cd34.part", ".hazewright-AB12CD34.part", ".hazewright-ab12cd3.part",
        "keep.part", ".hazewright-link1234.part", ".hazewright-fold1234.part"})
    age(name, 48);
  age(".hazewright-fresh123.part", 23);

  // Outside a run nothing is swept.
  PublishFile(out_ + "a.png", BytesOf("1"), NameClash::kNextFree);
  EXPECT_TRUE(fs::exists(out_ + ".hazewright-ab12cd34.part"));
  {
    const ScopedPublishRun run;
    SetUnnamedFilesEnabled(false);  // the named fallback's own part files are not swept away
    // Inside the run, the publish removes stale part files of the exact shape before writing "a
    // (2).png".
    EXPECT_EQ(PublishFile(out_ + "a.png", BytesOf("2"), NameClash::kNextFree), out_ + "a (2).png");
  }
  // Only .hazewright-ab12cd34.part is gone: the fresh one, the wrong shapes, the link and the
  // folder all stay.
  EXPECT_EQ(Names(out_), (std::vector<std::string>{
                             ".hazewright-AB12CD34.part", ".hazewright-ab12cd3.part",
                             ".hazewright-fold1234.part", ".hazewright-fresh123.part",
                             ".hazewright-link1234.part", "a (2).png", "a.png", "keep.part"}));
  // The link's target is still there, so the sweep did not follow the link.
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(RemoveStalePartFiles(root_ + "/missing/"), 0);
}

TEST_F(FileIoTest, AFailedNamingRecordPublishesNothingInEitherMode) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named fallback");
    SetUnnamedFilesEnabled(unnamed);
    int published = 0;
    // The first callback receives the path and its FileIdentity and always throws here; the second
    // counts outputs reported as published.
    const PublishObserver observer(
        [](const std::string&, FileIdentity) {
          throw std::runtime_error("cannot write report 'r': No space left on device");
        },
        [&](const std::string&) { ++published; });
    try {
      PublishFile(out_ + "a.png", BytesOf("x"), NameClash::kNextFree);
      // Reached only if PublishFile returns despite the throwing record callback.
      ADD_FAILURE() << "published without its record";
    } catch (const std::runtime_error& e) {
      // The callback's exception reaches the caller with its text unchanged.
      EXPECT_STREQ(e.what(), "cannot write report 'r': No space left on device");
    }
    EXPECT_EQ(published, 0);
    // Both modes leave out_ empty when the record fails.
    EXPECT_TRUE(Names(out_).empty());  // neither the output nor a part file
  }
}

}  // namespace
}  // namespace hazewright
