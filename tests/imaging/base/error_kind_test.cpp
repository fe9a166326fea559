// Failures say why and what kind: the window's text, the library's reason beside it, and the kind
// a script groups failures by, through both engines and the command-line tool's parallel run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/skia_engine.h"
#include "imaging/run/batch.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Returns the first keep bytes of file as a new buffer, for example Cut(jpeg, jpeg.size() / 2) for
// a JPEG that stops halfway. keep must not exceed file.size(), because the iterator arithmetic is
// not checked.
Bytes Cut(const Bytes& file, std::size_t keep) {
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
}

// One failing input's expected outcome. The window text, the library's reason and the kind are
// each compared on their own, and the detailed text is built from the first two.
struct Expected {
  std::string message;  // what the window shows
  // Empty when the failure carries no library reason. The detailed text is then the message alone.
  std::string reason;
  ErrorKind kind;
};

class ErrorKindTest : public ScratchFolderTest {
 protected:
  // The error the engine raises for input, which is written to root_/name unless bytes is null.
  ImageError ErrorOf(Engine engine, const std::string& name, const Bytes* bytes) {
    // With bytes, In writes them under the scratch folder and its returned path is the input. With
    // null, the path names a file that was never written, which is how the missing-file case is
    // made.
    const std::string input = bytes != nullptr ? In(name, *bytes) : root_ + "/" + name;
    // Both engines blur at intensity 1. Only the internal one is also given the root folder with a
    // trailing slash.
    try {
      if (engine == Engine::kInternal)
        BlurImage(input, out_ + name, 1, root_ + "/");
      else
        SkiaBlurImage(input, out_ + name, 1);
    } catch (const ImageError& e) {
      // Returned by value, so the caller reads what(), Reason() and Kind() after the try block has
      // ended.
      return e;
    }
    // No ImageError came out. The test is marked failed and an empty error is returned, so the
    // caller's comparisons still run and fail as well.
    ADD_FAILURE() << name << " was blurred";
    return ImageError("");
  }

  void Expect(Engine engine, const std::string& name, const Bytes* bytes, const Expected& e) {
    SCOPED_TRACE(name);
    const ImageError error = ErrorOf(engine, name, bytes);
    // what() is the short text the window shows. The library's reason is checked apart from it on
    // the next line.
    EXPECT_EQ(error.what(), e.message);
    EXPECT_EQ(error.Reason(), e.reason);
    EXPECT_EQ(error.Kind(), e.kind);
    // With a reason the detailed text is message + " (" + reason + ")", for example "JPEG error
    // #117 (Premature end of JPEG file)". Without one it equals the message.
    EXPECT_EQ(error.DetailedMessage(),
              e.reason.empty() ? e.message : e.message + " (" + e.reason + ")");
  }
};

TEST_F(ErrorKindTest, DecodersGiveTheLibrarysReasonBesideTheWindowsText) {
  const Bytes jpeg = EncodeJpeg(NoiseRaster(64, 48, 1), JpegOptions{});
  const Bytes png = EncodePngRgb(NoiseRaster(64, 48, 2));
  const Bytes webp = EncodeWebp(RgbaImage{64, 48, Bytes(64 * 48 * 4, 200)});
  const Bytes cutJpeg = Cut(jpeg, jpeg.size() / 2);
  const Bytes empty;
  const Bytes cutPng = Cut(png, png.size() / 2);
  const Bytes cutWebp = Cut(webp, webp.size() - 10);
  // The Skia engine's messages start with this prefix and the full input path, so each expectation
  // appends the file name and the closing quote.
  const std::string cannot = "Cannot decode image \"" + root_ + "/";

  // Both engines give the same truncated JPEG the same reason and kind. The internal text is the
  // bare error code, while Skia's, next, puts it after the cannot-decode prefix.
  Expect(Engine::kInternal, "cut.jpg", &cutJpeg,
         {"JPEG error #117", "Premature end of JPEG file", ErrorKind::kDamaged});
  Expect(
      Engine::kSkia, "cut2.jpg", &cutJpeg,
      {cannot + "cut2.jpg\". JPEG error #117", "Premature end of JPEG file", ErrorKind::kDamaged});
  Expect(Engine::kInternal, "empty.jpg", &empty,
         {"JPEG error #42", "Empty input file", ErrorKind::kDamaged});
  // An empty PNG fails with no library reason, so its detailed text is just "PNG file is empty".
  Expect(Engine::kInternal, "empty.png", &empty, {"PNG file is empty", "", ErrorKind::kDamaged});
  Expect(Engine::kInternal, "cut.png", &cutPng,
         {"Read Error", "Premature end of PNG file", ErrorKind::kDamaged});
  Expect(Engine::kSkia, "cut.webp", &cutWebp,
         {cannot + "cut.webp\". WebP image is not valid", "not enough data", ErrorKind::kDamaged});
}

// Covers the kinds other than damaged data: a file that cannot be opened, an extension an engine
// rejects, and a picture over the pixel limit.
TEST_F(ErrorKindTest, EveryKindOfFailureIsNamed) {
  const Bytes png = EncodePngRgb(NoiseRaster(30, 20, 3));
  const Bytes gif = EncodeGif(NoiseRaster(8, 8, 4));
  Expect(Engine::kInternal, "missing.png", nullptr,
         {"Cannot open file \"" + root_ + "/missing.png\". No such file or directory", "",
          ErrorKind::kUnreadable});
  // The bytes are a valid PNG, so only the .xyz extension can cause this failure.
  Expect(Engine::kInternal, "a.xyz", &png,
         {"Unknown picture file extension (.xyz)", "", ErrorKind::kUnsupported});
  // A valid GIF that the Skia engine still refuses, with kUnsupported as for the unknown
  // extension.
  Expect(Engine::kSkia, "a.gif", &gif, {"Invalid extension", "", ErrorKind::kUnsupported});

  // The 30 x 20 PNG has 600 pixels against a limit of 100, which forces the too-large failure. The
  // limit is set to 0 again straight after the one call that needs it.
  SetMaxPixels(100);
  const ImageError tooLarge = ErrorOf(Engine::kInternal, "big.png", &png);
  SetMaxPixels(0);
  // rfind(prefix, 0) == 0 only checks that what() starts with the prefix, so the wording after "is
  // too large" is not fixed here.
  EXPECT_EQ(std::string(tooLarge.what()).rfind("Image \"" + root_ + "/big.png\" is too large", 0),
            0u)
      << tooLarge.what();
  EXPECT_EQ(tooLarge.Kind(), ErrorKind::kTooLarge);
}

// A parallel batch with three jobs, each failing a different way. The report keeps the detailed
// text and gives the kind as a lower-case name.
TEST_F(ErrorKindTest, ParallelRunReportsTheDetailedTextAndTheKind) {
  const Bytes jpeg = EncodeJpeg(NoiseRaster(64, 48, 1), JpegOptions{});
  const std::string cut = In("cut.jpg", Cut(jpeg, jpeg.size() / 2));
  const std::string good = In("good.png", EncodePngRgb(NoiseRaster(8, 8, 5)));
  // An output folder that is a file: nothing can be written below it.
  const std::string blocked = In("blocked", Bytes{1});
  // Job order fixes the failure order checked below: a damaged input, an input never written
  // (unreadable), and a good input whose output folder is a one-byte file (cannot-write).
  std::vector<ImageJob> jobs = {{cut, out_}, {root_ + "/missing.png", out_}, {good, blocked}};
  ParallelBatchOptions options;
  // Without keepGoing the batch could stop at its first failure, and the later jobs' failures
  // would never be reported.
  options.keepGoing = true;
  std::vector<ImageOutcome> finished(jobs.size());
  // Parallel jobs may finish in any order, so each outcome is stored at its job's index. The
  // vector is sized to jobs.size() beforehand so that index is in range.
  options.finished = [&](const ImageOutcome& outcome) { finished[outcome.index] = outcome; };
  const BatchReport report = RunBatchParallel(jobs, root_ + "/", options);

  ASSERT_EQ(report.failures.size(), 3u);
  // The batch reports the detailed form, with the reason in parentheses, not the bare window text.
  EXPECT_EQ(report.failures[0].message, "JPEG error #117 (Premature end of JPEG file)");
  EXPECT_EQ(report.failures[0].kind, "damaged");
  EXPECT_EQ(report.failures[1].kind, "unreadable");
  EXPECT_EQ(report.failures[2].message.rfind("Cannot create file \"" + blocked + "/good.png\"", 0),
            0u)
      << report.failures[2].message;
  EXPECT_EQ(report.failures[2].kind, "cannot-write");
  // The per-job callback must report the same text and kind as the final report's entry for that
  // job.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(finished[i].error, report.failures[i].message);
    EXPECT_EQ(finished[i].kind, report.failures[i].kind);
  }
}

}  // namespace
}  // namespace hazewright
