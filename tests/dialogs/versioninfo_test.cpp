// Tests of the version block builder and of the version information reader.
#include "dialogs/versioninfo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/version_block.h"

namespace hazewright {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Language and code page pairs; the English pair gives the table key 040904E4, as the
// TranslationKey test shows.
constexpr Translation kEnglish{0x0409, 0x04E4};
constexpr Translation kGerman{0x0407, 0x04B0};

// OsError messages give the error code before the system's text for it.
const char kMissingFile[] = "System Error.  Code: 2.\nNo such file or directory";
const char kNoData[] = "System Error.  Code: 61.\nNo data available";

// The fields in the record's order, so whole records compare as one vector; index 0 is CompanyName
// and index 9 is Comments.
std::vector<std::u16string> Fields(const TEXEVersionData& d) {
  return {d.CompanyName,    d.FileDescription, d.FileVersion,      d.InternalName,
          d.LegalCopyright, d.LegalTrademarks, d.OriginalFileName, d.ProductName,
          d.ProductVersion, d.Comments,        d.PrivateBuild,     d.SpecialBuild};
}

// A record whose every field differs from anything a block holds, to see which ones were set.
TEXEVersionData Preset() {
  return {u"p1", u"p2", u"p3", u"p4", u"p5", u"p6", u"p7", u"p8", u"p9", u"p10", u"p11", u"p12"};
}

// ProgramID has no field in the record, so the expected records below never show it.
std::vector<std::pair<std::u16string, std::u16string>> ProgramEntries(std::u16string fileName) {
  return {{u"CompanyName", u"QUORVEL"},    {u"FileDescription", u"Hazewright"},
          {u"FileVersion", u"2.1.0.0"},    {u"InternalName", u"Hazewright"},
          {u"LegalCopyright", u"QUORVEL"}, {u"LegalTrademarks", u"QUORVEL"},
          {u"OriginalFilename", fileName}, {u"ProgramID", u"com.quorvel.hazewright"},
          {u"ProductName", u"Hazewright"}, {u"ProductVersion", u"2.1.0.0"},
          {u"Comments", u"QUORVEL"}};
}

VersionBlockContents ProgramContents(std::u16string fileName) {
  VersionBlockContents contents;
  contents.fixed.fileVersionMS = contents.fixed.productVersionMS = 0x00020001;
  contents.tables = {{u"040904E4", ProgramEntries(std::move(fileName))}};
  contents.translations = {kEnglish};
  return contents;
}

// The file is truncated, so reusing a path replaces the last case's contents entirely.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // An ASSERT in a void helper only returns from the helper; the test goes on.
  ASSERT_TRUE(out.good()) << path;
}

class VersionInfoTest : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return dir_.filePath(name).toStdString(); }

  // Writes bytes to a file of their own and reads it with GetEXEVersionData into a preset record.
  TEXEVersionData ReadBlock(const Bytes& bytes) {
    // The same file name is used on every call and overwritten each time.
    const std::string path = PathOf("block.bin");
    WriteFile(path, bytes);
    TEXEVersionData data = Preset();
    GetEXEVersionData(path, data);
    return data;
  }

  // The message of the OsError that GetEXEVersionData raises for path, which must leave the
  // record untouched. Unless the block itself was found, GetEXEFileVersionMS fails alike.
  std::string ErrorOf(const std::string& path, bool blockFound = false) {
    TEXEVersionData data = Preset();
    std::string message = "no error";
    try {
      GetEXEVersionData(path, data);
    } catch (const OsError& e) {
      message = e.what();
    }
    EXPECT_EQ(Fields(data), Fields(Preset()));
    // When the block exists, its fixed information can still be read, so GetEXEFileVersionMS is
    // not expected to fail then.
    if (blockFound) return message;
    try {
      GetEXEFileVersionMS(path);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "GetEXEFileVersionMS accepted " << path;
    } catch (const OsError& e) {
      EXPECT_EQ(message, e.what());
    }
    return message;
  }

  QTemporaryDir dir_;
};

// Little helpers to write a block out by hand, byte by byte as the Windows layout has it.
void U16(Bytes& b, std::uint16_t v) {
  // Little endian: the low byte comes first.
  b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void U32(Bytes& b, std::uint32_t v) {
  U16(b, std::uint16_t(v)), U16(b, std::uint16_t(v >> 16));
}
// Widens each ASCII byte to one UTF-16 unit, then adds a zero unit.
void Wide(Bytes& b, const char* ascii) {
  for (const char* c = ascii; *c; ++c) U16(b, static_cast<std::uint16_t>(*c));
  U16(b, 0);
}
void Zeros(Bytes& b, std::size_t n) {
  b.insert(b.end(), n, 0);
}

// A minimal block with one string "A" = "xy", every length and padding worked out by hand.
Bytes HandMadeBlock() {
  Bytes b;
  // Each node starts with its total length, its value length and its type, then its zero-ended
  // UTF-16 key, padded to a multiple of four. The root key takes 32 bytes from offset 6 to 38, and
  // two zero bytes bring it to 40.
  U16(b, 240), U16(b, 52), U16(b, 0), Wide(b, "VS_VERSION_INFO"), Zeros(b, 2);  // 0..40
  for (std::uint32_t w : {0xFEEF04BDu, 0x00010000u, 0x00020001u, 0u, 0x00020001u, 0u, 0x3Fu, 0u, 4u,
                          1u, 0u, 0u, 0u}) {
    U32(b, w);  // 40..92
  }
  U16(b, 78), U16(b, 0), U16(b, 1), Wide(b, "StringFileInfo");                 // 92..128
  U16(b, 42), U16(b, 0), U16(b, 1), Wide(b, "040904E4");                       // 128..152
  // A text value's length counts UTF-16 units with the zero: "xy" makes 3. The node length is in
  // bytes: 6 header, 4 key, 2 padding and 6 value make 18.
  U16(b, 18), U16(b, 3), U16(b, 1), Wide(b, "A"), Zeros(b, 2), Wide(b, "xy");  // 152..170
  // Pads from 170 to 172. The padding lies outside the lengths of the string node, its table
  // (128..170 is 42) and StringFileInfo (92..170 is 78).
  Zeros(b, 2);
  U16(b, 68), U16(b, 0), U16(b, 1), Wide(b, "VarFileInfo"), Zeros(b, 2);  // 172..204
  // This binary value's length of 4 counts bytes: one pair of 16-bit words.
  U16(b, 36), U16(b, 4), U16(b, 0), Wide(b, "Translation"), Zeros(b, 2);  // 204..236
  U16(b, 0x0409), U16(b, 0x04E4);                                         // 236..240
  return b;
}

TEST(VersionBlockTest, BuilderFollowsTheWindowsLayout) {
  VersionBlockContents contents;
  contents.fixed.fileVersionMS = contents.fixed.productVersionMS = 0x00020001;
  contents.tables = {{u"040904E4", {{u"A", u"xy"}}}};
  contents.translations = {kEnglish};
  EXPECT_EQ(BuildVersionBlock(contents), HandMadeBlock());
}

// Paths split at backslashes with empty parts skipped, each part matches a child key without
// regard to case, and the root path gives the fixed information.
TEST(VersionBlockTest, QueriesMatchKeysWithoutCaseAndSkipEmptyParts) {
  const Bytes block = HandMadeBlock();
  VersionValue value;
  ASSERT_TRUE(VerQueryValue(block, u"\\stringfileinfo\\040904e4\\a", value));
  EXPECT_EQ(VersionValueText(value), u"xy");
  EXPECT_EQ(value.length, 3);
  ASSERT_TRUE(VerQueryValue(block, u"\\VarFileInfo\\Translation\\", value));
  EXPECT_EQ(value.length, 4);
  EXPECT_EQ(value.type, kBinaryNode);
  ASSERT_TRUE(VerQueryValue(block, u"\\", value));
  EXPECT_EQ(value.length, kFixedFileInfoSize);
  // A missing key, a partial key and a path that goes on past a leaf all fail.
  EXPECT_FALSE(VerQueryValue(block, u"\\StringFileInfo\\040904E4\\B", value));
  EXPECT_FALSE(VerQueryValue(block, u"\\StringFileInfo\\040904E", value));
  EXPECT_FALSE(VerQueryValue(block, u"\\StringFileInfo\\040904E4\\A\\x", value));
}

TEST(VersionBlockTest, TranslationKeysAndVersionsAreParsed) {
  EXPECT_EQ(TranslationKey(kEnglish), u"040904E4");
  EXPECT_EQ(TranslationKey({0x0C0A, 0xABCD}), u"0C0AABCD");
  std::uint32_t ms = 0, ls = 0;
  ASSERT_TRUE(ParseFourPartVersion("2.1.0.0", ms, ls));
  EXPECT_EQ(ms, 0x00020001u);
  EXPECT_EQ(ls, 0u);
  // Each part fills 16 bits: 65535.3 packs to 0xFFFF0003 in the most significant word, and 7.65535
  // to 0x0007FFFF in the least.
  ASSERT_TRUE(ParseFourPartVersion("65535.3.7.65535", ms, ls));
  EXPECT_EQ(ms, 0xFFFF0003u);
  EXPECT_EQ(ls, 0x0007FFFFu);
  // Exactly four decimal parts split by dots, each at most 65535, with nothing before or after.
  for (const char* bad : {"", "2.1", "2.1.0", "2.1.0.0.0", "2.1.0.x", "65536.0.0.0", "2..0.0",
                          "2.1.0.0 ", "-1.0.0.0"}) {
    EXPECT_FALSE(ParseFourPartVersion(bad, ms, ls)) << bad;
  }
}

TEST_F(VersionInfoTest, ProgramExecutableCarriesItsVersionBlock) {
  const std::string exe = HW_BIN_DIR "/hazewright";
  TEXEVersionData data;
  GetEXEVersionData(exe, data);
  EXPECT_EQ(data.CompanyName, u"QUORVEL");
  EXPECT_EQ(data.ProductName, u"Hazewright");
  EXPECT_EQ(data.OriginalFileName, u"hazewright");
  EXPECT_EQ(data.PrivateBuild, u"");
  EXPECT_EQ(data.SpecialBuild, u"");
  EXPECT_EQ(Fields(data),
            (std::vector<std::u16string>{u"QUORVEL", u"Hazewright", u"2.1.0.0", u"Hazewright",
                                         u"QUORVEL", u"QUORVEL", u"hazewright", u"Hazewright",
                                         u"2.1.0.0", u"QUORVEL", u"", u""}));
  EXPECT_EQ(GetEXEFileVersionMS(exe), 0x00020001u);

  // The whole block, entry order and fixed information included, is the one expected.
  const std::uint32_t size = GetFileVersionInfoSize(exe);
  ASSERT_GT(size, 0u);
  Bytes block(size);
  ASSERT_TRUE(GetFileVersionInfo(exe, block));
  EXPECT_EQ(block, BuildVersionBlock(ProgramContents(u"hazewright")));
}

// The record is filled only from the table that matches the first translation. If that table is
// missing or empty, no field changes, even when another table exists.
TEST_F(VersionInfoTest, FieldsComeFromTheFirstTranslationsTable) {
  const StringTable english{u"040904E4", ProgramEntries(u"app")};
  const StringTable german{u"040704B0", {{u"CompanyName", u"Firma"}, {u"Comments", u"Hinweis"}}};
  const std::vector<std::u16string> preset = Fields(Preset());
  // PrivateBuild and SpecialBuild are absent from the entries, so they keep their preset values.
  const std::vector<std::u16string> fromEnglish = {
      u"QUORVEL", u"Hazewright", u"2.1.0.0", u"Hazewright", u"QUORVEL", u"QUORVEL",
      u"app",     u"Hazewright", u"2.1.0.0", u"QUORVEL",    u"p11",     u"p12"};
  std::vector<std::u16string> fromGerman = preset;
  // The German table holds only CompanyName (index 0) and Comments (index 9).
  fromGerman[0] = u"Firma";
  fromGerman[9] = u"Hinweis";

  struct Case {
    const char* name;
    std::vector<StringTable> tables;
    std::vector<Translation> translations;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"English only", {english}, {kEnglish}, fromEnglish},
      {"German first, only an English table", {english}, {kGerman, kEnglish}, preset},
      {"German first of two", {english, german}, {kGerman, kEnglish}, fromGerman},
      {"English first of two", {german, english}, {kEnglish, kGerman}, fromEnglish},
      {"English table lacks all entries", {{u"040904E4", {}}, german}, {kEnglish}, preset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionBlockContents contents;
    contents.tables = c.tables;
    contents.translations = c.translations;
    EXPECT_EQ(Fields(ReadBlock(BuildVersionBlock(contents))), c.expected);
  }
}

TEST_F(VersionInfoTest, ValuesAreCutAtTheirFirstZero) {
  using namespace std::string_literals;
  VersionBlockContents contents;
  contents.translations = {kEnglish};
  contents.tables = {
      {u"040904E4",
       {{u"companyNAME", u""}, {u"ProductName", u"QUOR\0VEL"s}, {u"Comments", u"\0hidden"s}}}};
  const TEXEVersionData data = ReadBlock(BuildVersionBlock(contents));
  EXPECT_EQ(data.CompanyName, u"");
  EXPECT_EQ(data.ProductName, u"QUOR");
  EXPECT_EQ(data.Comments, u"");
  EXPECT_EQ(data.FileDescription, u"p2");  // missing entries keep the caller's values
  EXPECT_EQ(data.SpecialBuild, u"p12");
}

// Values whose stored length disagrees with their text: the text still ends at its zero, or at
// the end of its node when it has none.
TEST_F(VersionInfoTest, StoredValueLengthIsNotTrusted) {
  // TextEntry gives a matching value length; each of these nodes then breaks it in one way.
  VersionNode longer = TextEntry(u"CompanyName", u"ABC");
  longer.valueLength = 60000;
  VersionNode shorter = TextEntry(u"ProductName", u"Hazewright");
  shorter.valueLength = 1;
  VersionNode unterminated = TextEntry(u"Comments", u"xyz");
  // Six bytes keep the three characters and drop the zero unit.
  unterminated.value.resize(6);  // drop the zero
  VersionNode none = TextEntry(u"FileVersion", u"");
  none.value.clear();
  none.valueLength = 0;
  const VersionNode root =
      RootNode({}, {GroupNode(u"StringFileInfo",
                              {GroupNode(u"040904E4", {longer, shorter, unterminated, none})}),
                    GroupNode(u"VarFileInfo", {TranslationVar({kEnglish})})});
  // Serialized directly, so the broken lengths reach the reader unchanged.
  const TEXEVersionData data = ReadBlock(SerializeVersionNode(root));
  EXPECT_EQ(data.CompanyName, u"ABC");
  EXPECT_EQ(data.ProductName, u"Hazewright");
  EXPECT_EQ(data.Comments, u"xyz");
  EXPECT_EQ(data.FileVersion, u"");
}

TEST_F(VersionInfoTest, FailuresRaiseOsErrorAndLeaveTheRecord) {
  const std::string path = PathOf("case.bin");
  // Five bytes of text and an empty file both hold no block.
  for (const Bytes& contents : {Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{}}) {
    WriteFile(path, contents);
    EXPECT_EQ(ErrorOf(path), kNoData) << contents.size() << " bytes";
  }
  EXPECT_EQ(ErrorOf(PathOf("missing.exe")), kMissingFile);
  EXPECT_EQ(ErrorOf(dir_.path().toStdString()), "System Error.  Code: 21.\nIs a directory");
  // An ELF file without the section, although it holds the root key among its own constants.
  EXPECT_EQ(ErrorOf("/proc/self/exe"), kNoData);
}

// Without a usable translation array the fields stay as they were, while the fixed information
// is still there to read.
TEST_F(VersionInfoTest, BlockWithoutTranslationRaisesNoData) {
  // Only the file version is set; the rest of the fixed part stays zero.
  const FixedFileInfo fixed{.fileVersionMS = 0x00020001};
  VersionNode halfPair = TranslationVar({kEnglish});
  // Half a language and code page pair: two bytes instead of four.
  halfPair.value.resize(2);
  halfPair.valueLength = 2;
  // No VarFileInfo at all, an empty one, and one holding the half pair.
  const std::vector<VersionNode> variants[] = {
      {GroupNode(u"StringFileInfo", {GroupNode(u"040904E4", {TextEntry(u"CompanyName", u"Q")})})},
      {GroupNode(u"VarFileInfo", {})},
      {GroupNode(u"VarFileInfo", {halfPair})},
  };
  const std::string path = PathOf("case.bin");
  for (const std::vector<VersionNode>& children : variants) {
    WriteFile(path, SerializeVersionNode(RootNode(fixed, children)));
    EXPECT_EQ(ErrorOf(path, /*blockFound=*/true), kNoData);
    EXPECT_EQ(GetEXEFileVersionMS(path), 0x00020001u);
  }
}

TEST_F(VersionInfoTest, BlockFoundInsideALargerFile) {
  // The block starts at offset 1001, not a multiple of four, among unrelated bytes on both sides.
  Bytes file(1001, 'x');
  const Bytes block = BuildVersionBlock(ProgramContents(u"inner"));
  file.insert(file.end(), block.begin(), block.end());
  file.resize(file.size() + 333, 'y');
  EXPECT_EQ(ReadBlock(file).OriginalFileName, u"inner");
}

// A small ELF file: header, section names, two blocks, then the section headers: null, names, a
// decoy whose name only begins with the real one, and the version section.
class ElfImage {
 public:
  // Section indexes in table order; kSectionCount is also the count written to the header.
  enum Section { kNull, kNames, kDecoy, kVersion, kSectionCount };

  ElfImage(bool is64, bool bigEndian) : is64_(is64), big_(bigEndian) {
    // The first 32 bytes are a zero, ".shstrtab", a zero, the decoy name and a zero, so the real
    // name starts at offset 32. The name offsets 1, 11 and 32 below point at these three names.
    const std::string names = std::string("\0.shstrtab\0.hazewright.versions\0", 32) +
                              kVersionSectionName + std::string(1, '\0');
    bytes.resize(is64 ? 64 : 52);
    std::memcpy(bytes.data(),
                "\x7F"
                "ELF",
                4);
    // Identification bytes: class 1 or 2 for 32 or 64 bits, data 1 or 2 for little or big endian,
    // then version 1.
    bytes[4] = is64 ? 2 : 1;
    bytes[5] = bigEndian ? 2 : 1;
    bytes[6] = 1;
    Header(0x10, 2, 2);  // e_type: executable
    const std::size_t namesAt = Append(Bytes(names.begin(), names.end()));
    const std::size_t decoyAt = Append(BuildVersionBlock(ProgramContents(u"decoy")));
    const std::size_t blockAt = Append(BuildVersionBlock(ProgramContents(u"elf")));
    const std::size_t blockSize = bytes.size() - blockAt;
    // The section table starts on an 8-byte boundary.
    bytes.resize((bytes.size() + 7) & ~std::size_t{7});
    tableAt_ = bytes.size();
    bytes.resize(tableAt_ + kSectionCount * EntrySize());
    // Header fields: the table offset, the entry size, the entry count and the index of the name
    // table.
    Header(is64 ? 0x28 : 0x20, is64 ? 8 : 4, tableAt_);
    Header(is64 ? 0x3A : 0x2E, 2, EntrySize());
    Header(is64 ? 0x3C : 0x30, 2, kSectionCount);
    Header(is64 ? 0x3E : 0x32, 2, kNames);
    // Section type 3 marks the name string table and type 1 a section with contents.
    SetSection(kNames, 1, 3, namesAt, names.size());
    // The decoy spans from its block to the real one, alignment padding included.
    SetSection(kDecoy, 11, 1, decoyAt, blockAt - decoyAt);
    SetSection(kVersion, 32, 1, blockAt, blockSize);
  }

  std::size_t EntrySize() const { return is64_ ? 64 : 40; }
  // The header field at offset `at` (offsets differ between 32 and 64 bits; callers pass the
  // right one).
  void Header(std::size_t at, std::size_t width, std::uint64_t value) { Put(at, width, value); }
  void SectionName(Section s, std::uint32_t v) { Put(Entry(s), 4, v); }
  void SectionType(Section s, std::uint32_t v) { Put(Entry(s) + 4, 4, v); }
  void SectionSize(Section s, std::uint64_t v) {
    Put(Entry(s) + (is64_ ? 32 : 20), is64_ ? 8 : 4, v);
  }
  void SectionOffset(Section s, std::uint64_t v) {
    Put(Entry(s) + (is64_ ? 24 : 16), is64_ ? 8 : 4, v);
  }
  void SectionLink(Section s, std::uint32_t v) { Put(Entry(s) + (is64_ ? 40 : 24), 4, v); }
  std::size_t ShnumAt() const { return is64_ ? 0x3C : 0x30; }
  std::size_t ShstrndxAt() const { return is64_ ? 0x3E : 0x32; }
  std::size_t ShoffAt() const { return is64_ ? 0x28 : 0x20; }
  std::size_t ShentsizeAt() const { return is64_ ? 0x3A : 0x2E; }
  std::size_t WordWidth() const { return is64_ ? 8 : 4; }

  Bytes bytes;

 private:
  // Each blob starts on a 4-byte boundary; the returned offset is where it begins.
  std::size_t Append(const Bytes& data) {
    bytes.resize((bytes.size() + 3) & ~std::size_t{3});
    const std::size_t at = bytes.size();
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
  }
  std::size_t Entry(Section s) const { return tableAt_ + s * EntrySize(); }
  void SetSection(Section s, std::uint32_t name, std::uint32_t type, std::uint64_t offset,
                  std::uint64_t size) {
    SectionName(s, name);
    SectionType(s, type);
    SectionOffset(s, offset);
    SectionSize(s, size);
  }
  // Writes the value in the image's byte order: the low byte goes at the lowest address for little
  // endian and at the highest for big endian.
  void Put(std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
      bytes[big_ ? at + width - 1 - i : at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  bool is64_;
  bool big_;
  std::size_t tableAt_ = 0;
};

TEST_F(VersionInfoTest, ElfSectionIsFoundInEveryElfFlavour) {
  for (bool is64 : {false, true}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(is64 ? "64" : "32") + (big ? " big" : " little") + " endian");
      ElfImage plain(is64, big);
      EXPECT_EQ(ReadBlock(plain.bytes).OriginalFileName, u"elf");
      // Many-section files keep the count and the name table index in section 0.
      ElfImage extended(is64, big);
      // A count of zero sends the reader to section 0's size, and index 0xFFFF sends it to section
      // 0's link field.
      extended.Header(extended.ShnumAt(), 2, 0);
      extended.Header(extended.ShstrndxAt(), 2, 0xFFFF);
      extended.SectionSize(ElfImage::kNull, ElfImage::kSectionCount);
      extended.SectionLink(ElfImage::kNull, ElfImage::kNames);
      EXPECT_EQ(ReadBlock(extended.bytes).OriginalFileName, u"elf");
      // Also written to a file, so the fixed version is read by path as well.
      WriteFile(PathOf("elf.bin"), extended.bytes);
      EXPECT_EQ(GetEXEFileVersionMS(PathOf("elf.bin")), 0x00020001u);
    }
  }
}

TEST_F(VersionInfoTest, DamagedElfFilesRaiseNoData) {
  struct Case {
    const char* name;
    std::function<void(ElfImage&)> damage;
  };
  const Case cases[] = {
      {"table past the end", [](ElfImage& e) { e.Header(e.ShoffAt(), e.WordWidth(), 1 << 20); }},
      {"no table", [](ElfImage& e) { e.Header(e.ShoffAt(), e.WordWidth(), 0); }},
      {"entries too small", [](ElfImage& e) { e.Header(e.ShentsizeAt(), 2, 16); }},
      {"too many entries", [](ElfImage& e) { e.Header(e.ShnumAt(), 2, 0xFF00); }},
      {"huge extended count",
       [](ElfImage& e) {
         e.Header(e.ShnumAt(), 2, 0);
         // Half the 64-bit range as a count, far beyond the file.
         e.SectionSize(ElfImage::kNull, ~std::uint64_t{0} >> 1);
       }},
      {"extended count with no room for section 0",
       [](ElfImage& e) {
         e.Header(e.ShnumAt(), 2, 0);
         // The table is moved to eight bytes before the end, too few for even the entry of section
         // 0.
         e.Header(e.ShoffAt(), e.WordWidth(), e.bytes.size() - 8);
       }},
      {"name table index out of range", [](ElfImage& e) { e.Header(e.ShstrndxAt(), 2, 9); }},
      {"name table past the end",
       [](ElfImage& e) { e.SectionSize(ElfImage::kNames, e.bytes.size()); }},
      {"name offset past the names", [](ElfImage& e) { e.SectionName(ElfImage::kVersion, 500); }},
      {"name cut by the table's end",
       [](ElfImage& e) { e.SectionSize(ElfImage::kNames, 32 + 10); }},
      {"section without contents", [](ElfImage& e) { e.SectionType(ElfImage::kVersion, 8); }},
      {"section past the end",
       [](ElfImage& e) { e.SectionOffset(ElfImage::kVersion, ~std::uint32_t{0}); }},
      {"section shorter than its block",
       [](ElfImage& e) { e.SectionSize(ElfImage::kVersion, 90); }},
      {"truncated header", [](ElfImage& e) { e.bytes.resize(40); }},
  };
  for (bool is64 : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (is64 ? " (64)" : " (32)"));
      // Each width is built in the other byte order too: 32-bit big endian and 64-bit little
      // endian.
      ElfImage image(is64, !is64);
      c.damage(image);
      WriteFile(PathOf("elf.bin"), image.bytes);
      EXPECT_EQ(ErrorOf(PathOf("elf.bin")), kNoData);
      // Again from an exactly sized heap copy, where the sanitizers see any read past the end.
      EXPECT_TRUE(FindVersionBlock(Bytes(image.bytes)).empty());
    }
  }
}

// Every damaged variant of a block, in memory: queries may fail, but whatever they return lies
// inside the block (the sanitizers watch the reads themselves).
TEST(VersionBlockTest, DamagedBlocksStayInBounds) {
  const Bytes original = BuildVersionBlock(ProgramContents(u"hazewright"));
  const std::u16string paths[] = {u"\\", u"\\VarFileInfo\\Translation",
                                  u"\\StringFileInfo\\040904E4\\CompanyName",
                                  u"\\StringFileInfo\\040904E4\\Comments"};
  // Any query that succeeds must return a span inside the block, and a text no longer than the
  // span at two bytes per unit.
  auto check = [&paths](const Bytes& block) {
    for (const std::u16string& path : paths) {
      VersionValue value;
      if (!VerQueryValue(block, path, value)) continue;
      ASSERT_GE(value.data.data(), block.data());
      ASSERT_LE(value.data.data() + value.data.size(), block.data() + block.size());
      ASSERT_LE(VersionValueText(value).size() * 2, value.data.size());
    }
  };
  // Every prefix shorter than the whole block.
  for (std::size_t size = 0; size < original.size(); ++size) {
    check(Bytes(original.begin(), original.begin() + size));
  }
  for (std::size_t at = 0; at < original.size(); ++at) {
    // Each byte in turn is replaced by a few values, zero and all ones among them.
    for (std::uint8_t damage : {0x00, 0x01, 0x05, 0x7F, 0xFF}) {
      Bytes block = original;
      block[at] = damage;
      check(block);
    }
  }
}

TEST_F(VersionInfoTest, EveryTruncationOfABlockFileFailsCleanly) {
  const Bytes block = BuildVersionBlock(ProgramContents(u"app"));
  const std::string path = PathOf("cut.bin");
  // Every cut shorter than the full block, written to a file, gives no data, and both readers
  // report it the same way.
  for (std::size_t size = 0; size < block.size(); ++size) {
    WriteFile(path, Bytes(block.begin(), block.begin() + size));
    EXPECT_EQ(ErrorOf(path), kNoData) << "size " << size;
  }
}

}  // namespace
}  // namespace hazewright
