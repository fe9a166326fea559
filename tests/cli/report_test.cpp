// The run report: JSON escaping of any file name, reading lines back, and whole-line appends.
#include "cli/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace hazewright {
namespace {

namespace fs = std::filesystem;

TEST(CliJsonString, EscapesWhatJsonNeedsAndKeepsUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"/in/photo 1.jpg", R"("/in/photo 1.jpg")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0bell\x07", 9) + "\x1f", R"("nul\u0000bell\u0007\u001f")"},
      {"-leading dash", R"("-leading dash")"},
      // Valid UTF-8 of every length stays as it is.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7\""},
      // Bytes outside valid UTF-8 become lone low surrogates: Latin-1, a cut sequence, an
      // overlong '/', an encoded surrogate, a code point past U+10FFFF.
      {"caf\xE9.jpg", R"("caf\udce9.jpg")"},
      {"x\xE2\x82", R"("x\udce2\udc82")"},
      {"\xC0\xAF", R"("\udcc0\udcaf")"},
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},
      {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
  };
  for (const auto& [bytes, json] : cases) {
    EXPECT_EQ(JsonString(bytes), json) << ::testing::PrintToString(bytes);
  }
}

// Each name mixes quotes, backslashes, control bytes and invalid UTF-8, and the same bytes also go
// into output and error, so any loss in escaping or reading back shows in a field.
TEST(CliReportLine, EveryFileNameRoundTrips) {
  const std::vector<std::string> names = {
      "plain.png",
      "with space/and \"quotes\" \\ too.jpg",
      "new\nline",
      std::string("\x01\x1f\x7f", 3),
      "caf\xE9",
      "\xFF\xFE\x80",
      "\xC3\xA9\xF0\x9F\x93\xB7\xC3",  // valid, then a lone lead byte at the end
  };
  for (const std::string& name : names) {
    // Aggregate order: input, output, status, error, milliseconds, engine, intensity, file
    // identity, kind, shard, inputs.
    const ReportLine line{name,
                          "out/" + name,
                          "failed",
                          "Cannot open file \"" + name + "\".",
                          1234,
                          "skia",
                          57,
                          std::nullopt,
                          "unreadable",
                          "3/16",
                          "12:0123456789abcdef"};
    const std::string text = FormatReportLine(line);
    ASSERT_TRUE(text.ends_with("}\n"));
    // Any newline inside a name must be escaped, so the only raw newline is the final one.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    // ParseReportLine takes a line without its trailing newline.
    const std::optional<ReportLine> back = ParseReportLine(text.substr(0, text.size() - 1));
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->input, line.input);
    EXPECT_EQ(back->output, line.output);
    EXPECT_EQ(back->status, line.status);
    EXPECT_EQ(back->error, line.error);
    EXPECT_EQ(back->kind, line.kind);
    EXPECT_EQ(back->milliseconds, line.milliseconds);
    EXPECT_EQ(back->engine, line.engine);
    EXPECT_EQ(back->intensity, line.intensity);
    EXPECT_EQ(back->file, std::nullopt);
    EXPECT_EQ(back->shard, "3/16");
    EXPECT_EQ(back->inputs, "12:0123456789abcdef");
  }
  // A naming line carries the file's identity, with 64-bit numbers whole.
  ReportLine naming{"in.png", "out.png",  "naming", "",
                    3,        "internal", 1,        FileIdentity{66305, 18446744073709551615ull},
                    {},       {},       {}};
  // The identity is written as one "device:inode" string, and the largest 64-bit inode comes back
  // unchanged.
  const std::string text = FormatReportLine(naming);
  EXPECT_NE(text.find(R"("file":"66305:18446744073709551615")"), std::string::npos) << text;
  const std::optional<ReportLine> back = ParseReportLine(text.substr(0, text.size() - 1));
  ASSERT_TRUE(back.has_value()) << text;
  EXPECT_EQ(back->file, naming.file);
}

TEST(CliReportLine, ReadsOtherSpellingsOfTheSameObject) {
  // Blanks, another member order, escapes we never write, unknown members of every kind.
  const std::optional<ReportLine> line = ParseReportLine(
      R"( { "status" : "written", "extra": [1] , "input": "a\/b\u00e9\ud83d\udcf7.png" } )");
  // A single array member rejects the whole line, even though every other member is valid.
  EXPECT_FALSE(line.has_value()) << "arrays are not part of a report line";

  const std::optional<ReportLine> plain = ParseReportLine(
      R"( { "status" : "written", "x": null, "y": -3, "z": true, "input": "a\/b\u00e9\ud83d\udcf7.png" } )");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->status, "written");
  EXPECT_EQ(plain->input, "a/b\xC3\xA9\xF0\x9F\x93\xB7.png");
}

TEST(CliReportLine, RejectsWhatIsNotAReportLine) {
  const std::vector<std::string> bad = {
      "",
      "not json",
      R"({"input":"a"})",                           // no status
      R"({"status":"written"})",                    // no input
      R"({"input":"a","status":"written")",         // cut short
      R"({"input":"a","status":"written"} x)",      // trailing text
      R"({"input":"a\q","status":"written"})",      // unknown escape
      R"({"input":"a\ud83d","status":"written"})",  // high surrogate alone
      R"({"input":"a\udc10","status":"written"})",  // low surrogate that is no byte
      R"({"input":"a","status":"written","milliseconds":"5"})",
      R"({"input":"a","status":"written","intensity":1e3})",
      "{\"input\":\"a\tb\",\"status\":\"written\"}",  // raw control character
      R"({"input":"a","status":"naming","file":"1"})",
      R"({"input":"a","status":"naming","file":":2"})",
      R"({"input":"a","status":"naming","file":"1:"})",
      R"({"input":"a","status":"naming","file":"1:2x"})",
      R"({"input":"a","status":"naming","file":"1:18446744073709551616"})",
      R"({"input":"a","status":"naming","file":12})",
  };
  for (const std::string& text : bad) EXPECT_FALSE(ParseReportLine(text)) << text;
}

// For each input the last written line is kept, along with the last naming line and its identity.
// Failed and skipped lines add no record, so b.png and c.png are absent.
TEST(CliResumeRecords, KeepTheLastWrittenAndNamingLinesAndCountTheRest) {
  const auto line = [](const std::string& input, const std::string& output,
                       const std::string& status, std::optional<FileIdentity> file = {}) {
    return FormatReportLine({input, output, status, {}, 1, "internal", 1, file, {}, {}, {}});
  };
  const FileIdentity one{1, 2}, two{1, 3};
  const std::string text =
      line("a.png", "out/a.png", "naming", one) + line("a.png", "out/a.png", "written") +
      line("b.png", "", "failed") + "garbage\n" + "\n" + line("c.png", "out/c.png", "skipped") +
      line("a.png", "out/a (2).png", "written") + line("d.png", "out/d.png", "naming", one) +
      line("d.png", "out/d (2).png", "naming", two) +
      // The last line of a write cut short: not trusted.
      line("e.png", "out/e.png", "written").substr(0, 30);
  int bad = -1;
  const std::map<std::string, ResumeRecord> records = ReadResumeRecords(text, &bad);
  // The garbage line and the cut final line make 2; the blank line is not counted.
  EXPECT_EQ(bad, 2);
  ASSERT_EQ(records.size(), 2u);
  // a.png's second written line wins, while its naming record stays the only naming line it had.
  EXPECT_EQ(records.at("a.png").written, "out/a (2).png");
  EXPECT_EQ(records.at("a.png").naming, "out/a.png");
  // d.png was only named, so written is empty and its later naming line, with identity two, wins.
  EXPECT_EQ(records.at("d.png").written, "");
  EXPECT_EQ(records.at("d.png").naming, "out/d (2).png");
  EXPECT_EQ(records.at("d.png").namingFile, two);
}

// OutputInPlace returns the path that still stands for a record, and sets wasRecorded only when
// that path is the written one. A naming path counts only when the file there has the recorded
// identity and is not a folder. No identity, a missing file or another inode gives an empty
// result.
TEST(CliResumeRecords, ANamedFileCountsOnlyWhileItIsTheSameFile) {
  char pattern[] = "/tmp/hw-resume-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const std::string kept = (root / "kept.png").string(), gone = (root / "gone.png").string();
  std::ofstream(kept) << "x";
  const std::optional<FileIdentity> keptId = IdentityOf(kept);
  ASSERT_TRUE(keptId.has_value());
  // Same device, next inode: an identity the kept file does not have, standing for a file replaced
  // under the same name.
  const FileIdentity otherId{keptId->device, keptId->inode + 1};

  struct Case {
    ResumeRecord record;
    std::string inPlace;
    bool wasRecorded;
  };
  const std::vector<Case> cases = {
      {{kept, "", std::nullopt}, kept, true},
      {{gone, kept, keptId}, kept, false},  // written, then removed; the naming line still holds
      {{"", kept, keptId}, kept, false},
      {{"", kept, otherId}, "", false},  // another file under that name now
      {{"", gone, keptId}, "", false},
      {{"", kept, std::nullopt}, "", false},
      {{gone, "", std::nullopt}, "", false},
      {{"", root.string(), IdentityOf(root.string())}, "", false},  // a folder is no output
  };
  for (const Case& c : cases) {
    // Preset to the opposite of the expected value, so each case shows that the function sets it.
    bool wasRecorded = !c.wasRecorded;
    EXPECT_EQ(OutputInPlace(c.record, &wasRecorded), c.inPlace) << c.record.naming;
    EXPECT_EQ(wasRecorded, c.wasRecorded) << c.record.naming;
  }
  fs::remove_all(root);
}

class CliReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hw-report-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads the file's raw bytes, including a partial last line.
  static std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
};

// A missing report reads as empty rather than as an error. A writer opened after a cut line first
// ends that line with a newline, so its own line starts whole. ReadReport then returns every byte,
// fragment included.
TEST_F(CliReportFileTest, AppendsAndStartsAfterAPartialLastLine) {
  const fs::path path = root_ / "r.jsonl";
  EXPECT_EQ(ReadReport(path.string()), "");  // none yet: a fresh report
  {
    ReportWriter writer(path.string());
    writer.Append("{\"first\"}\n");
  }
  std::ofstream(path, std::ios::app) << "{\"cut";  // a writer that stopped mid-line
  {
    ReportWriter writer(path.string());
    writer.Append("{\"second\"}\n");
  }
  EXPECT_EQ(Contents(path), "{\"first\"}\n{\"cut\n{\"second\"}\n");
  EXPECT_EQ(ReadReport(path.string()), Contents(path));
}

// Failures to open or read throw std::runtime_error naming the report and the system's reason.
// ReadReport of a missing file does not throw, as the test above shows.
TEST_F(CliReportFileTest, ErrorsNameTheReport) {
  const std::string inMissingFolder = (root_ / "missing/r.jsonl").string();
  const std::string folder = root_.string();
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { ReportWriter writer(inMissingFolder); },
       "cannot open report '" + inMissingFolder + "': No such file or directory"},
      {[&] { ReportWriter writer(folder); }, "cannot open report '" + folder + "': Is a directory"},
      {[&] { ReadReport(folder); }, "cannot read report '" + folder + "': Is a directory"},
  };
  for (const auto& [action, message] : cases) {
    try {
      action();
      // Reached only when the action did not throw.
      ADD_FAILURE() << "no error; expected " << message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
}  // namespace hazewright
