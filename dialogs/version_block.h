// Version blocks in the Windows VS_VERSIONINFO layout: building them and querying values by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hazewright {

// The ELF section that carries an executable's version block.
inline constexpr char kVersionSectionName[] = ".hazewright.version";

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFixedFileInfoStrucVersion = 0x00010000;
inline constexpr std::uint32_t kVftApp = 0x00000001;
inline constexpr std::uint32_t kVosWindows32 = 0x00000004;
inline constexpr std::size_t kFixedFileInfoSize = 52;

// wType of a node: its value is UTF-16 text or raw bytes.
inline constexpr std::uint16_t kBinaryNode = 0;
inline constexpr std::uint16_t kTextNode = 1;

// VS_FIXEDFILEINFO without its signature and structure version, which are always the same.
struct FixedFileInfo {
  std::uint32_t fileVersionMS = 0;
  std::uint32_t fileVersionLS = 0;
  std::uint32_t productVersionMS = 0;
  std::uint32_t productVersionLS = 0;
  std::uint32_t fileFlagsMask = 0x3F;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOS = kVosWindows32;
  std::uint32_t fileType = kVftApp;
  std::uint32_t fileSubtype = 0;
  std::uint32_t fileDateMS = 0;
  std::uint32_t fileDateLS = 0;
};

// One node: a header (wLength, wValueLength, wType), a zero-terminated key, a value and children.
// wLength is computed when the node is serialised; wValueLength is stored as given so that blocks
// with unusual lengths can be built too.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = kTextNode;
  std::vector<std::uint8_t> value;  // bytes exactly as stored
  std::uint16_t valueLength = 0;    // characters for text nodes, bytes for binary ones
  std::vector<VersionNode> children;
};

struct Translation {
  std::uint16_t language = 0;
  std::uint16_t codePage = 0;
};

struct StringTable {
  std::u16string key;  // "%.4x%.4x" of a translation, e.g. "040904E4"
  std::vector<std::pair<std::u16string, std::u16string>> entries;
};

struct VersionBlockContents {
  FixedFileInfo fixed;
  std::vector<StringTable> tables;        // no StringFileInfo when empty
  std::vector<Translation> translations;  // no VarFileInfo when empty
};

// A String entry whose value is text plus its terminating zero (wValueLength counts both).
VersionNode TextEntry(std::u16string key, std::u16string_view text);
// A node without a value, such as StringFileInfo or a StringTable.
VersionNode GroupNode(std::u16string key, std::vector<VersionNode> children);
// The Var "Translation": one 32-bit pair (language, code page) per translation.
VersionNode TranslationVar(const std::vector<Translation>& translations);
// The VS_VERSION_INFO root with its fixed file information.
VersionNode RootNode(const FixedFileInfo& fixed, std::vector<VersionNode> children);

// Serialises a node with 32-bit aligned children; throws std::length_error past 65535 bytes.
std::vector<std::uint8_t> SerializeVersionNode(const VersionNode& node);
std::vector<std::uint8_t> BuildVersionBlock(const VersionBlockContents& contents);

// "%.4x%.4x" of language and code page in upper case: {0x0409, 0x04E4} gives "040904E4".
std::u16string TranslationKey(Translation translation);
// Parses "a.b.c.d" (each part 0..65535) into (a << 16 | b, c << 16 | d); false when malformed.
bool ParseFourPartVersion(std::string_view text, std::uint32_t& ms, std::uint32_t& ls);

// The length of the block whose root starts at bytes[0] when its header is a VS_VERSION_INFO
// root that fits in bytes; 0 otherwise.
std::size_t VersionRootLength(std::span<const std::uint8_t> bytes);

// A queried value: data runs from the value's first byte to the end of its node, so a text can
// be read up to its zero; length is the node's wValueLength as stored.
struct VersionValue {
  std::span<const std::uint8_t> data;
  std::uint16_t length = 0;
  std::uint16_t type = kTextNode;
};

// Our VerQueryValueW: finds the node named by a backslash-separated path ("\" is the root's fixed
// information). Keys match without regard to ASCII case; empty path parts are skipped, so a
// trailing backslash is harmless. Every length is checked against the block, so a damaged block
// only makes queries fail.
bool VerQueryValue(std::span<const std::uint8_t> block, std::u16string_view subBlock,
                   VersionValue& value);

// The value as text: its characters up to the first zero (or the end of its node).
std::u16string VersionValueText(const VersionValue& value);

}  // namespace hazewright
