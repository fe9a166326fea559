// The built hazewright-cli on large jobs: file lists from find, folder walks, shards over several
// processes (and GNU parallel), mirrored folders, reports, and runs resumed after a kill.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/report.h"
#include "tests/cli/run_fixture.h"

namespace hazewright {
namespace {

using NameSet = std::set<std::string>;

// Every line of a report, parsed; a line that does not parse or is not whole fails the test. The
// "naming" line before each output takes its name is left out unless withNaming.
std::vector<ReportLine> ReportLines(const fs::path& path, bool withNaming = false) {
  // The whole report is read at once; a record cut off part-way, for example by a kill during a
  // write, leaves text without a final newline and fails the check below.
  const std::string text = ReadAll(path);
  EXPECT_TRUE(text.empty() || text.ends_with('\n')) << "a partial last line in " << path;
  std::vector<ReportLine> lines;
  std::size_t start = 0;
  // When no newline follows the last piece, end is set to the text size, so that piece is still
  // parsed. start then moves past the size and the loop ends.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::optional<ReportLine> parsed = ParseReportLine(line);
    EXPECT_TRUE(parsed.has_value()) << line;
    // A line that does not parse fails the expectation above and is then dropped, so callers count
    // only parsed lines. "naming" lines are dropped too unless withNaming is set.
    if (parsed && (withNaming || parsed->status != "naming")) lines.push_back(*parsed);
    start = end + 1;
  }
  return lines;
}

// The PNG widths under folder by path relative to it.
std::map<std::string, int> WidthsBelow(const fs::path& folder) {
  std::map<std::string, int> widths;
  // Only regular files are decoded. Keys are paths relative to folder, such as "y/z/photo.png", so
  // tests compare the folder layout as well as the widths.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadAll(entry.path());
    // The span views the storage of bytes, which lives until the end of this iteration, past the
    // decode.
    const ByteSpan span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    widths[entry.path().lexically_relative(folder).string()] = DecodePng(span).width;
  }
  return widths;
}

// Helpers that build numbered inputs and the expected name sets and width counts used by the tests
// below.
class CliScaleTest : public CliRunTest {
 protected:
  // count inputs "in/pNN.png" of widths 10, 11, ...; returns their paths.
  std::vector<std::string> Numbered(int count, int height = 6, int firstWidth = 10) {
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
      // Two-digit padding keeps names in number order: i=3 gives "p03.png" and i=12 gives
      // "p12.png". The order holds only for counts up to 100, which every test here stays within.
      const std::string name = std::string(i < 10 ? "p0" : "p") + std::to_string(i) + ".png";
      // Each input gets its own width, firstWidth + i, so an output's width tells which input it
      // came from: input 3 with the default start is 13 wide. Png's return value is kept as the
      // input path.
      inputs.push_back(Png("in/" + name, firstWidth + i, height));
    }
    return inputs;
  }
  // Only file names are kept, so the set can be compared with the names in a flat output folder.
  static NameSet NamesOf(const std::vector<std::string>& paths) {
    NameSet names;
    for (const std::string& path : paths) names.insert(fs::path(path).filename().string());
    return names;
  }
  // Each width appears once, e.g. count 3 gives {10:1, 11:1, 12:1}, in the form compared with
  // Widths(out_).
  static std::map<int, int> EachOnce(int count, int firstWidth = 10) {
    std::map<int, int> widths;
    for (int i = 0; i < count; ++i) widths[firstWidth + i] = 1;
    return widths;
  }
};

TEST_F(CliScaleTest, FileListsKeepNamesWithBlanksNewlinesAndDashes) {
  const std::vector<std::string> awkward = {"with space.png", "new\nline.png", "-dash.png",
                                            "--help.png", "plain.png"};
  // Widths 10 to 14 follow the order of awkward, so the width check below proves each awkward name
  // was read whole.
  for (std::size_t i = 0; i < awkward.size(); ++i)
    Png("in/" + awkward[i], 10 + static_cast<int>(i));

  // find -print0 with -0 passes the names NUL-separated, so the space and the newline survive.
  // "--files-from -" reads the list from standard input.
  const Outcome nul = Shell(R"(find "$1" -type f -print0 | "$HW" -q -0 --files-from - -o "$2")",
                            {(root_ / "in").string(), out_.string()});
  EXPECT_EQ(nul.exitCode, 0) << nul.err;
  EXPECT_EQ(nul.err, "");
  // "--help.png" and "-dash.png" come out under their own names, so list entries are never taken
  // as options.
  EXPECT_EQ(Names(out_), NameSet(awkward.begin(), awkward.end()));
  EXPECT_EQ(Widths(out_), (std::map<int, int>{{10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}}));

  // One a line: every name but the one with a newline, relative to the working folder.
  WriteAll(root_ / "list.txt", "in/with space.png\nin/-dash.png\n\nin/--help.png");
  fs::create_directories(root_ / "out2");
  // The list has a blank line and no newline after its last entry. The expected names show that
  // the blank line adds nothing and that the unterminated last entry is still read.
  const Outcome lines =
      Shell(R"(cd "$1" && "$HW" -q --files-from list.txt -o out2)", {root_.string()});
  EXPECT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_EQ(Names(root_ / "out2"), (NameSet{"with space.png", "-dash.png", "--help.png"}));
}

TEST_F(CliScaleTest, RecursiveWalkReportsWhatItCannotReadAndGoesOn) {
  const fs::path tree = root_ / "tree";
  Png("tree/a.png", 10);
  Png("tree/sub/b.png", 11);
  Png("tree/locked/c.png", 12);
  WriteAll(tree / "notes.txt", "not a picture");
  WriteAll(tree / "sub/d.webp", "the internal engine does not write webp");
  // A link from inside the tree back to its root. The expected output has no error and no extra
  // image for it.
  fs::create_symlink(tree, tree / "sub/loop");
  // Opening a link that points at itself fails with "Too many levels of symbolic links", the
  // second expected error.
  fs::create_symlink("self.png", tree / "self.png");  // a loop of links with a fitting name
  // Root reads any folder, so the program runs as nobody: the tree must be open to it.
  const bool asNobody = ::geteuid() == 0;
  // Under root the permission check below would not bite, so the child runs as nobody and the
  // fixture folders must be open to it.
  if (asNobody) {
    for (const fs::path& open : {root_, out_, root_ / "home", root_ / "data"}) {
      fs::permissions(open, fs::perms::all);
    }
  }
  // With no permissions on locked, the walk reports "Permission denied" for it and never reaches
  // c.png.
  fs::permissions(tree / "locked", fs::perms::none);

  // With -j 1 the messages come in a fixed order, and a zero progress interval prints every
  // Processing line.
  const Outcome outcome = Finish(
      Start({"-r", "-j", "1", "--progress-interval", "0", "-o", out_.string(), tree.string()},
            "run", {.asNobody = asNobody}),
      "run");
  // The folder gets its owner permissions back right after the run, before any check.
  fs::permissions(tree / "locked", fs::perms::owner_all);

  EXPECT_EQ(outcome.exitCode, 1);
  // Read errors come before progress. notes.txt and d.webp are neither reported nor counted, so
  // the total is 2, yet the exit code is 1 because of the two read errors.
  EXPECT_EQ(outcome.err,
            "hazewright-cli: " + (tree / "locked").string() +
                ": Permission denied\nhazewright-cli: " + (tree / "self.png").string() +
                ": Too many levels of symbolic links\nProcessing 1 / 2\nProcessing 2 / 2\n");
  EXPECT_EQ(outcome.out, "Operation complete for 2 image(s).\n");
  EXPECT_EQ(Widths(out_), (std::map<int, int>{{10, 1}, {11, 1}}));
}

TEST_F(CliScaleTest, FourShardsOverOneListWriteEveryInputOnce) {
  // 41 inputs over 4 shards split as 10, 10, 10 and 11, hence the bounds of 10 to 11 lines per
  // report.
  constexpr int kInputs = 41, kShards = 4;
  std::vector<std::string> inputs = Numbered(kInputs);
  std::vector<pid_t> workers;
  for (int k = 0; k < kShards; ++k) {
    // Each worker gets the list in another order: the shard is taken from the sorted list.
    std::rotate(inputs.begin(), inputs.begin() + 7, inputs.end());
    std::string list;
    for (const std::string& input : inputs) list += input + '\n';
    const fs::path listFile = root_ / ("list" + std::to_string(k));
    WriteAll(listFile, list);
    const std::string name = "shard" + std::to_string(k);
    // Start does not wait, so all four workers run at once into the same out_ folder.
    workers.push_back(Start(
        {"-q", "-j", "1", "--shard", std::to_string(k) + "/4", "--files-from", listFile.string(),
         "--report", (root_ / (name + ".jsonl")).string(), "-o", out_.string()},
        name));
  }
  std::map<std::string, int> recorded;
  for (int k = 0; k < kShards; ++k) {
    const std::string name = "shard" + std::to_string(k);
    const Outcome outcome = Finish(workers[k], name);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // Each shard writes its own report, so no two processes append to one file.
    const std::vector<ReportLine> lines = ReportLines(root_ / (name + ".jsonl"));
    EXPECT_GE(lines.size(), 10u);
    EXPECT_LE(lines.size(), 11u);
    for (const ReportLine& line : lines) {
      ++recorded[line.input];
      EXPECT_EQ(line.status, "written");
      // Outputs keep the bare input name. A " (2)" suffix here would mean two workers produced the
      // same name.
      EXPECT_EQ(line.output, (out_ / fs::path(line.input).filename()).string());
    }
  }
  // inputs is now rotated by 28 places, but NamesOf, and the map built below, ignore order.
  EXPECT_EQ(Names(out_), NamesOf(inputs));  // no " (2)": no input was taken twice
  EXPECT_EQ(Widths(out_), EachOnce(kInputs));
  std::map<std::string, int> once;
  for (const std::string& input : inputs) once[input] = 1;
  // recorded counts lines for each input over all four reports. Matching once means each input
  // appears in exactly one report, exactly once.
  EXPECT_EQ(recorded, once);
}

TEST_F(CliScaleTest, GnuParallelRunsThreeShardsIntoOneFolder) {
  // ASSERT ends the test here when parallel is absent, rather than failing every check below.
  ASSERT_EQ(::access("/usr/bin/parallel", X_OK), 0)
      << "GNU parallel is missing; scripts/setup installs it";
  constexpr int kInputs = 20;
  const std::vector<std::string> inputs = Numbered(kInputs);
  // parallel replaces {} with 0, 1 and 2 from the ::: list and runs up to three at once. Each
  // process walks the same folder with -r and keeps only its own shard.
  const Outcome outcome =
      Shell(R"(parallel -j 3 "$HW" -q -j 1 -r --shard {}/3 -o "$2" "$1" ::: 0 1 2)",
            {(root_ / "in").string(), out_.string()});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(Names(out_), NamesOf(inputs));
  EXPECT_EQ(Widths(out_), EachOnce(kInputs));
}

TEST_F(CliScaleTest, MirrorKeepsTheFoldersOfSameNamedInputs) {
  Png("in/x/photo.png", 20);
  Png("in/y/photo.png", 21);
  Png("in/y/z/photo.png", 22);
  // Photo.PNG differs from photo.png only in case. The expected map shows the name's case is kept
  // and the extension becomes ".png", so both files coexist in y/z.
  Png("in/y/z/Photo.PNG", 23);
  const Outcome walked =
      Run({"-q", "-r", "--mirror", "-o", out_.string(), (root_ / "in").string()});
  EXPECT_EQ(walked.exitCode, 0) << walked.err;
  // The map sorts "y/z/Photo.png" before "y/z/photo.png" because 'P' comes before 'p'.
  EXPECT_EQ(
      WidthsBelow(out_),
      (std::map<std::string, int>{
          {"x/photo.png", 20}, {"y/photo.png", 21}, {"y/z/Photo.png", 23}, {"y/z/photo.png", 22}}));

  // Named files: their deepest common folder is the root, here "in".
  fs::create_directories(root_ / "out2");
  // The deepest common folder of in/y/z and in/x is in, so the outputs land at y/z/photo.png and
  // x/photo.png.
  const Outcome named =
      Run({"-q", "--mirror", "-o", (root_ / "out2").string(), (root_ / "in/y/z/photo.png").string(),
           (root_ / "in/x/photo.png").string()});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(WidthsBelow(root_ / "out2"),
            (std::map<std::string, int>{{"x/photo.png", 20}, {"y/z/photo.png", 22}}));
}

TEST_F(CliScaleTest, ReportRecordsEachImageAndResumeSkipsWhatIsWritten) {
  const std::string a = Png("in/a.png", 10), c = Png("in/c.png", 12);
  const std::string missing = (root_ / "in/b.png").string();
  const std::string report = (root_ / "r.jsonl").string();
  // -k keeps going past the missing input. -i 3 is the intensity that the report then records as
  // 3. --resume names the report that is both read and appended.
  const std::vector<std::string> args = {"-k",   "-i", "3",           "--progress-interval",
                                         "0",    "-o", out_.string(), "--resume",
                                         report, a,    missing,       c};
  const Outcome first = Run(args);
  EXPECT_EQ(first.exitCode, 1);
  std::map<std::string, ReportLine> byInput;
  // If an input has several lines, the last one wins. Three keys mean a, b and c were each
  // recorded.
  for (const ReportLine& line : ReportLines(report)) byInput[line.input] = line;
  ASSERT_EQ(byInput.size(), 3u);
  for (const std::string& input : {a, c}) {
    const ReportLine& line = byInput[input];
    EXPECT_EQ(line.status, "written");
    EXPECT_EQ(line.output, (out_ / fs::path(input).filename()).string());
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.kind, "");
    EXPECT_EQ(line.engine, "internal");
    EXPECT_EQ(line.intensity, 3);
    EXPECT_GE(line.milliseconds, 0);
  }
  EXPECT_EQ(byInput[missing].status, "failed");
  EXPECT_EQ(byInput[missing].output, "");
  EXPECT_EQ(byInput[missing].error,
            "Cannot open file \"" + missing + "\". No such file or directory");
  // A file that cannot be opened is recorded as failed, with kind "unreadable" and no output path.
  EXPECT_EQ(byInput[missing].kind, "unreadable");

  // The failed input now exists and one output was deleted: both are done again, a is not.
  Png("in/b.png", 11);
  // With c's output gone, resume must not trust c's "written" line, so c is done again.
  fs::remove(out_ / "c.png");
  const Outcome second = Run(args);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  // "1 of 3" is a alone. The two Processing lines are b and c.
  EXPECT_EQ(second.err,
            "Resuming: 1 of 3 image(s) already written\nProcessing 1 / 2\nProcessing 2 / 2\n");
  EXPECT_EQ(second.out, "Operation complete for 2 image(s).\n");
  EXPECT_EQ(Names(out_), (NameSet{"a.png", "b.png", "c.png"}));
  const std::vector<ReportLine> lines = ReportLines(report);
  // The report is appended, not replaced: three lines from the first run and three from the
  // second, which starts with a skipped.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3].input, a);
  EXPECT_EQ(lines[3].status, "skipped");
  EXPECT_EQ(lines[3].output, (out_ / "a.png").string());
}

// The failure line and the report give libjpeg's reason beside the number the window shows, and
// the report the kind of failure.
TEST_F(CliScaleTest, FailuresCarryTheLibrarysReasonAndTheirKind) {
  // Cutting the encoded JPEG in half makes libjpeg stop at a premature end of file.
  const Bytes jpeg = EncodeJpeg(Picture(64, 48), JpegOptions{});
  const fs::path cut = root_ / "in/cut.jpg";
  WriteAll(cut, AsString(jpeg).substr(0, jpeg.size() / 2));
  const fs::path odd = root_ / "in/odd.xyz";
  WriteAll(odd, "some bytes");
  const std::string report = (root_ / "r.jsonl").string();
  // -k lets odd.xyz be tried after cut.jpg fails. -j 1 fixes the order of both the error lines and
  // the report lines.
  const Outcome outcome = Run(
      {"-q", "-k", "-j", "1", "-o", out_.string(), "--report", report, cut.string(), odd.string()});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "hazewright-cli: " + cut.string() +
                             ": JPEG error #117 (Premature end of JPEG file)\n"
                             "hazewright-cli: " +
                             odd.string() + ": Unknown picture file extension (.xyz)\n");
  const std::vector<ReportLine> lines = ReportLines(report);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].error, "JPEG error #117 (Premature end of JPEG file)");
  EXPECT_EQ(lines[0].kind, "damaged");
  EXPECT_EQ(lines[1].kind, "unsupported");
  // The raw-text search pins the spelling and order of the error and kind fields, which the parsed
  // comparison above does not.
  EXPECT_NE(ReadAll(report).find(
                R"x("error":"JPEG error #117 (Premature end of JPEG file)","kind":"damaged",)x"),
            std::string::npos)
      << ReadAll(report);
}

TEST_F(CliScaleTest, KilledRunResumedWithTheSameCommandWritesEachInputOnce) {
  // Sizes differ, so the two jobs do not finish in step and the kill below is not tied to the
  // moment a record is written.
  constexpr int kInputs = 40;
  std::vector<std::string> inputs;
  for (int i = 0; i < kInputs; ++i) {
    const std::string name = std::string(i < 10 ? "p0" : "p") + std::to_string(i) + ".png";
    // i % 7 * 20 is (i % 7) * 20, so heights cycle: i=0 gives 100, i=3 gives 160, i=6 gives 220
    // and i=7 gives 100 again. Widths run from 200 to 239.
    inputs.push_back(Png("in/" + name, 200 + i, 100 + i % 7 * 20));
  }
  const fs::path report = root_ / "r.jsonl";
  std::vector<std::string> args = {"-q", "-i",          "100",      "-j",           "2",
                                   "-o", out_.string(), "--resume", report.string()};
  args.insert(args.end(), inputs.begin(), inputs.end());

  const pid_t pid = Start(args, "first");
  // Polls for up to 12000 × 5 ms, or 60 s. The count uses raw text, so "naming" lines count toward
  // the three newlines.
  for (int wait = 0; wait < 12000; ++wait) {
    const std::string text = ReadAll(report);
    if (std::count(text.begin(), text.end(), '\n') >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A random extra 0 to 39 ms moves the kill to a different point in the work on each run.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::random_device{}() % 40));
  // SIGKILL cannot be caught, so the tool gets no chance to finish a record or tidy up.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  // The child is reaped here, and the status must show it died of a signal rather than exiting.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::size_t before = ReportLines(report).size();  // whole lines only
  // If all 40 were already recorded, the resume below would prove nothing.
  ASSERT_LT(before, static_cast<std::size_t>(kInputs)) << "the run ended before the kill";

  const Outcome second = Run(args);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  std::map<std::string, int> written;
  for (const ReportLine& line : ReportLines(report)) {
    // Only "written" lines from both runs are counted. Once per input means nothing was written
    // twice and nothing was missed.
    if (line.status == "written") ++written[line.input];
  }
  std::map<std::string, int> once;
  for (const std::string& input : inputs) once[input] = 1;
  EXPECT_EQ(written, once);
  NameSet names = Names(out_);
  // A kill while an output is being written leaves its hidden working file; nothing else.
  std::erase_if(names, [](const std::string& name) {
    return name.starts_with(".hazewright-") && name.ends_with(".part");
  });
  EXPECT_EQ(names, NamesOf(inputs));
}

TEST_F(CliScaleTest, ResumeKnowsAnOutputWhoseRunEndedRightAfterNamingIt) {
  const std::string a = Png("in/a.png", 10), c = Png("in/c.png", 12);
  const fs::path report = root_ / "r.jsonl";
  const std::vector<std::string> args = {
      "-q", "-j", "1", "-o", out_.string(), "--resume", report.string(), a, c};
  // -j 1 makes a and c take turns, which fixes the order of the four lines checked below.
  ASSERT_EQ(Run(args).exitCode, 0);

  // Each output's name and file are on record before its "written" line.
  const std::vector<ReportLine> lines = ReportLines(report, true);
  // Four lines: a naming and a written line for a, then the same pair for c.
  ASSERT_EQ(lines.size(), 4u);
  for (int i : {0, 2}) {
    EXPECT_EQ(lines[i].status, "naming");
    EXPECT_EQ(lines[i + 1].status, "written");
    EXPECT_EQ(lines[i].input, lines[i + 1].input);
    EXPECT_EQ(lines[i].output, lines[i + 1].output);
    // The naming line already carries the identity of the output file as it stands on disk.
    EXPECT_EQ(lines[i].file, IdentityOf(lines[i].output));
  }
  // As if both runs were killed between naming and recording: the "written" lines are gone, and
  // c's output was since replaced by another file of that name.
  WriteAll(report,
           ReadAll(report).substr(0, ReadAll(report).find("\n") + 1) + FormatReportLine(lines[2]));
  // The report now holds only two naming lines: the file's first line, which is a's, and lines[2],
  // which is c's.
  const fs::path cOut = out_ / "c.png";
  // Renaming and then copying back leaves c.png with the same content, but it is a different file
  // from the identity on record.
  fs::rename(cOut, root_ / "elsewhere.png");
  fs::copy_file(root_ / "elsewhere.png", cOut);

  const Outcome second = Run(args);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  // a's output matches its naming record and is kept. c's does not match, so c gets a new output,
  // "c (2).png", and the copy is left alone.
  EXPECT_EQ(Names(out_), (NameSet{"a.png", "c.png", "c (2).png"}));
  std::map<std::string, std::string> written;
  for (const ReportLine& line : ReportLines(report)) {
    // The old report held only naming lines, so every line read here is new. a is recorded as
    // "written", not "skipped".
    EXPECT_EQ(line.status, "written");
    written[line.input] = line.output;
  }
  EXPECT_EQ(written, (std::map<std::string, std::string>{{a, (out_ / "a.png").string()},
                                                         {c, (out_ / "c (2).png").string()}}));
}

TEST_F(CliScaleTest, ResumeRefusesAReportOfAnotherShardAndWritesNothing) {
  const std::vector<std::string> inputs = Numbered(6);
  const std::string report = (root_ / "r.jsonl").string();
  const std::string in = (root_ / "in").string();
  const Outcome first =
      Run({"-q", "-r", "--shard", "0/4", "--resume", report, "-o", out_.string(), in});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const NameSet before = Names(out_);
  const std::string reportBefore = ReadAll(report);
  struct Case {
    std::vector<std::string> shard;
    std::string error;
  } cases[] = {
      {{"--shard", "0/1"}, "report '" + report + "' was written by --shard 0/4, not --shard 0/1"},
      {{}, "report '" + report + "' was written by --shard 0/4, not --shard 0/1"},
      {{"--shard", "1/2"}, "report '" + report + "' was written by --shard 0/4, not --shard 1/2"},
      {{"--shard", "8/1"}, "invalid shard '8/1': expected K/N with 0 <= K < N"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-q", "-r", "--resume", report, "-o", out_.string(), in};
    // The shard options go in front of the others.
    args.insert(args.begin(), c.shard.begin(), c.shard.end());
    const Outcome outcome = Run(args);
    // Exit code 2 and the --help hint mark each case as a usage error.
    EXPECT_EQ(outcome.exitCode, 2) << c.error;
    EXPECT_EQ(outcome.err, "hazewright-cli: " + c.error +
                               "\nTry 'hazewright-cli --help' for more information.\n");
  }
  EXPECT_EQ(Names(out_), before);
  // A refused run writes no output and appends nothing to the report.
  EXPECT_EQ(ReadAll(report), reportBefore);
  // The same shard resumes.
  const Outcome again =
      Run({"-q", "-r", "--shard", "0/4", "--resume", report, "-o", out_.string(), in});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // Shard 0/4 had already finished, so resuming it writes nothing new.
  EXPECT_EQ(Names(out_), before);
}

TEST_F(CliScaleTest, ARunStoppedByAFailureAccountsForEveryInputOfItsShard) {
  Numbered(9);
  // p02.png is replaced by bytes that are not a PNG.
  WriteAll(root_ / "in/p02.png", "damaged");
  const std::string report = (root_ / "r.jsonl").string();
  // Without -k the run stops at the first failure. -j 1 makes that p02, after p00 and p01.
  const Outcome outcome = Run({"-q", "-j", "1", "-r", "--shard", "0/1", "--report", report, "-o",
                               out_.string(), (root_ / "in").string()});
  EXPECT_EQ(outcome.exitCode, 1);
  // 9 inputs, less 2 written and 1 failed, leaves 6 not started.
  EXPECT_TRUE(outcome.err.ends_with("hazewright-cli: 6 image(s) not started\n")) << outcome.err;
  std::map<std::string, std::string> statuses;
  for (const ReportLine& line : ReportLines(report)) {
    statuses[fs::path(line.input).filename().string()] = line.status;
    EXPECT_EQ(line.shard, "0/1");
    // Every line records the shard, and its inputs field starts with the shard's total of 9
    // followed by a colon.
    EXPECT_TRUE(line.inputs.starts_with("9:")) << line.inputs;
  }
  EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"p00.png", "written"},
                                                          {"p01.png", "written"},
                                                          {"p02.png", "failed"},
                                                          {"p03.png", "not-started"},
                                                          {"p04.png", "not-started"},
                                                          {"p05.png", "not-started"},
                                                          {"p06.png", "not-started"},
                                                          {"p07.png", "not-started"},
                                                          {"p08.png", "not-started"}}));
}

TEST_F(CliScaleTest, SummaryListsWhatToRetryAndMirrorRootPutsItBesideItsSiblings) {
  Png("in/a/x.png", 20);
  Png("in/b/y.png", 21);
  // A non-PNG whose name holds a space, to be carried through the NUL-separated list below.
  WriteAll(root_ / "in/b/bad name.png", "damaged");
  const std::string report = (root_ / "r.jsonl").string();
  const std::string in = (root_ / "in").string();
  const Outcome full =
      Run({"-q", "-k", "-r", "--mirror", "--report", report, "-o", out_.string(), in});
  EXPECT_EQ(full.exitCode, 1);

  // --summary reads the report and exits 1 while any input is failed.
  const Outcome summary = Run({"--summary", report});
  EXPECT_EQ(summary.exitCode, 1);
  EXPECT_TRUE(summary.out.ends_with("2 written, 1 failed, 0 not started, 0 unreadable\n"))
      << summary.out;

  // The damaged file is mended; the list of what was not written is fed straight back, alone.
  Png("in/b/bad name.png", 22);
  // The failed list goes out NUL-separated into a second run, which appends to the same report.
  // --mirror-root in puts the lone input under b/ beside y.png.
  const Outcome retry = Shell(
      R"("$HW" --summary --failed -0 "$1" | "$HW" -q -0 --files-from - --mirror --mirror-root "$2" --report "$1" -o "$3")",
      {report, in, out_.string()});
  EXPECT_EQ(retry.exitCode, 0) << retry.err;
  EXPECT_EQ(WidthsBelow(out_),
            (std::map<std::string, int>{{"a/x.png", 20}, {"b/bad name.png", 22}, {"b/y.png", 21}}));
  const Outcome after = Run({"--summary", report});
  // The later "written" line for bad name.png replaces its failure in the summary, so the count
  // becomes 3 written and the exit code 0.
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_TRUE(after.out.ends_with("3 written, 0 failed, 0 not started, 0 unreadable\n"))
      << after.out;
  // A report that does not exist gives exit code 2.
  EXPECT_EQ(Run({"--summary", (root_ / "none.jsonl").string()}).exitCode, 2);
}

TEST_F(CliScaleTest, AnUnreadableEntryIsReportedByTheOneShardHoldingItsPlace) {
  Numbered(5);
  // '-' sorts before '.', so the broken link "p02-broken.png" lies between p01.png and p02.png in
  // name order.
  fs::create_symlink("nowhere.png", root_ / "in/p02-broken.png");
  int reported = 0, lines = 0;
  for (int k = 0; k < 3; ++k) {
    const std::string report = (root_ / ("r" + std::to_string(k) + ".jsonl")).string();
    const Outcome outcome = Run({"-q", "-r", "--shard", std::to_string(k) + "/3", "--report",
                                 report, "-o", out_.string(), (root_ / "in").string()});
    const bool mine =
        outcome.err.find("p02-broken.png: No such file or directory") != std::string::npos;
    // The bool adds 0 or 1. Exactly one shard must own the broken entry.
    reported += mine;
    EXPECT_EQ(outcome.exitCode, mine ? 1 : 0) << outcome.err;
    for (const ReportLine& line : ReportLines(report)) {
      ++lines;
      if (line.status != "unreadable") continue;
      EXPECT_TRUE(mine);
      EXPECT_EQ(line.input, (root_ / "in/p02-broken.png").string());
      EXPECT_EQ(line.error, "No such file or directory");
    }
  }
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(lines, 6);  // five written, one unreadable: each entry in exactly one report
  EXPECT_EQ(Names(out_).size(), 5u);
}

TEST_F(CliScaleTest, AShellLoopAroundTheToolStopsAtCtrlC) {
  ASSERT_EQ(::access("/bin/bash", X_OK), 0);
  // Thirty 300×200 inputs at intensity 100 keep the first round running long enough to be
  // interrupted.
  for (int i = 0; i < 30; ++i) Png("in/p" + std::to_string(i) + ".png", 300, 200);
  // Ctrl-C goes to the whole foreground process group: the shell and the tool.
  const pid_t shell = StartShell(
      "/bin/bash",
      R"(for round in 1 2 3; do "$HW" -q -j 1 -i 100 -o "$2" "$1"/*.png; echo "after $round"; done)",
      {(root_ / "in").string(), out_.string()}, {.ownProcessGroup = true});
  // Waits up to 30 s for the first output, so the tool is surely mid-run when the signal arrives.
  for (int wait = 0; wait < 6000 && Names(out_).empty(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A negative pid sends the signal to the whole process group.
  ASSERT_EQ(::kill(-shell, SIGINT), 0);
  const Outcome outcome = Finish(shell, "shell");
  // The tool died of the signal, so bash stops the loop and dies of it too.
  EXPECT_EQ(outcome.signal, SIGINT) << outcome.out << outcome.err;
  // No "after" line means the loop ended inside its first round.
  EXPECT_EQ(outcome.out.find("after"), std::string::npos) << outcome.out;
}

TEST_F(CliScaleTest, AFullStandardOutputIsAnError) {
  const Outcome outcome =
      Shell(R"("$HW" -o "$2" "$1" > /dev/full)", {Png("in/a.png", 9), out_.string()});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(outcome.err.ends_with(
      "hazewright-cli: write error on standard output: No space left on device\n"))
      << outcome.err;
  // --version writes to standard output too, and the failed write still sets exit code 1.
  const Outcome version = Shell(R"("$HW" --version > /dev/full)", {});
  EXPECT_EQ(version.exitCode, 1);
}

}  // namespace
}  // namespace hazewright
