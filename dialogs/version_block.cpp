// Version blocks in the Windows VS_VERSIONINFO layout: building them and querying values by path.
#include "dialogs/version_block.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace hazewright {
namespace {

// Each node header is three little-endian 16-bit words, so a node's key always starts 6 bytes
// after the node.
constexpr std::size_t kHeaderSize = 6;  // wLength, wValueLength, wType
constexpr char16_t kRootKey[] = u"VS_VERSION_INFO";
// The key is 15 UTF-16 units plus its zero, which makes 32 bytes that a root header must be
// followed by.
constexpr std::size_t kRootKeyBytes = sizeof(kRootKey);  // with its terminating zero

// This rounds up to the next multiple of 4, so 5 and 6 both give 8, and 8 stays 8.
std::size_t Align4(std::size_t offset) {
  return (offset + 3) & ~std::size_t{3};
}

// Byte-wise access keeps reads independent of the buffer's alignment and the host's byte order.
std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  AppendU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  AppendU16(out, static_cast<std::uint16_t>(value >> 16));
}

// This overwrites two bytes already reserved, which lets a header be filled in after the node's
// length is known.
void PutU16(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PadTo4(std::vector<std::uint8_t>& out) {
  out.resize(Align4(out.size()), 0);
}

// Offsets are relative to the block's start, which is where the layout's alignment is counted.
void AppendNode(std::vector<std::uint8_t>& out, const VersionNode& node) {
  // The header is reserved as zeros first and patched at the end, because wLength covers the key,
  // value and every child. For key "A" the key ends at 10 and is padded to 12.
  const std::size_t start = out.size();
  out.resize(start + kHeaderSize, 0);
  for (char16_t c : node.key) AppendU16(out, c);
  AppendU16(out, 0);
  PadTo4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    // Every child starts on a 4-byte boundary, but no padding follows the last child, so wLength
    // ends at the last child's final byte.
    PadTo4(out);
    AppendNode(out, child);
  }
  const std::size_t length = out.size() - start;
  // When this throws, the header has not been patched and out still holds the partial node.
  if (length > 0xFFFF) throw std::length_error("version block node is larger than 65535 bytes");
  PutU16(out, start, static_cast<std::uint16_t>(length));
  // wValueLength is written as the caller set it and is never derived from value.size().
  PutU16(out, start + 2, node.valueLength);
  PutU16(out, start + 4, node.type);
}

// A node's parts, with every offset clipped to the end of the node and of its parent.
struct ParsedNode {
  std::size_t keyStart = 0;
  std::size_t keyEnd = 0;
  std::size_t valueStart = 0;
  std::size_t childrenStart = 0;
  std::size_t end = 0;
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
};

bool ParseNode(std::span<const std::uint8_t> block, std::size_t start, std::size_t limit,
               ParsedNode& node) {
  // The whole header must fit before limit, or the first reads below would run past it.
  if (start > limit || limit - start < kHeaderSize) return false;
  const std::uint16_t length = ReadU16(block, start);
  if (length < kHeaderSize) return false;  // also stops a sibling walk that would not advance
  // A node claiming more than its parent allows is cut to limit, so every later offset stays
  // inside the parent.
  node.end = std::min(limit, start + length);
  node.valueLength = ReadU16(block, start + 2);
  node.type = ReadU16(block, start + 4);
  std::size_t pos = start + kHeaderSize;
  node.keyStart = pos;
  while (pos + 2 <= node.end && ReadU16(block, pos) != 0) pos += 2;
  node.keyEnd = pos;
  // This skips the key's zero and aligns. For key "A" at offset 0 the zero sits at 8, so the value
  // starts at Align4(10) = 12.
  node.valueStart = std::min(Align4(pos + 2), node.end);
  const std::size_t valueBytes =
      node.type == kTextNode ? std::size_t{node.valueLength} * 2 : node.valueLength;
  node.childrenStart = std::min(Align4(node.valueStart + valueBytes), node.end);
  return true;
}

char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c;
}

// Version keys are ASCII in practice, so folding ASCII letters is enough for case-blind matching.
bool KeyEquals(std::span<const std::uint8_t> block, const ParsedNode& node,
               std::u16string_view name) {
  // The key's byte span is compared in UTF-16 units; an odd byte left by a clipped node is dropped
  // by the division.
  if ((node.keyEnd - node.keyStart) / 2 != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (FoldAscii(ReadU16(block, node.keyStart + 2 * i)) != FoldAscii(name[i])) return false;
  }
  return true;
}

bool FindChild(std::span<const std::uint8_t> block, const ParsedNode& parent,
               std::u16string_view name, ParsedNode& found) {
  std::size_t pos = parent.childrenStart;
  ParsedNode child;
  while (ParseNode(block, pos, parent.end, child)) {
    if (KeyEquals(block, child, name)) {
      found = child;
      return true;
    }
    // The walk always advances, because a parsed node is at least 6 bytes long and its end is
    // clipped to the parent.
    pos = Align4(child.end);
  }
  return false;
}

}  // namespace

VersionNode TextEntry(std::u16string key, std::u16string_view text) {
  // The fields are in declaration order: key, type, value, valueLength, children.
  VersionNode node{std::move(key), kTextNode, {}, 0, {}};
  for (char16_t c : text) AppendU16(node.value, c);
  AppendU16(node.value, 0);
  // The check runs after the value is built, and the count includes the terminating zero.
  if (text.size() + 1 > 0xFFFF) throw std::length_error("version text is too long");
  node.valueLength = static_cast<std::uint16_t>(text.size() + 1);
  return node;
}

VersionNode GroupNode(std::u16string key, std::vector<VersionNode> children) {
  return VersionNode{std::move(key), kTextNode, {}, 0, std::move(children)};
}

VersionNode TranslationVar(const std::vector<Translation>& translations) {
  VersionNode node{u"Translation", kBinaryNode, {}, 0, {}};
  for (const Translation& t : translations) {
    AppendU16(node.value, t.language);
    AppendU16(node.value, t.codePage);
  }
  // Each translation adds 4 bytes, and a binary node's wValueLength counts bytes.
  if (node.value.size() > 0xFFFF) throw std::length_error("too many translations");
  node.valueLength = static_cast<std::uint16_t>(node.value.size());
  return node;
}

VersionNode RootNode(const FixedFileInfo& fixed, std::vector<VersionNode> children) {
  // The 13 words appended below give exactly the 52 bytes declared here.
  VersionNode node{kRootKey, kBinaryNode, {}, kFixedFileInfoSize, std::move(children)};
  for (std::uint32_t word :
       {kFixedFileInfoSignature, kFixedFileInfoStrucVersion, fixed.fileVersionMS,
        fixed.fileVersionLS, fixed.productVersionMS, fixed.productVersionLS, fixed.fileFlagsMask,
        fixed.fileFlags, fixed.fileOS, fixed.fileType, fixed.fileSubtype, fixed.fileDateMS,
        fixed.fileDateLS}) {
    AppendU32(node.value, word);
  }
  return node;
}

std::vector<std::uint8_t> SerializeVersionNode(const VersionNode& node) {
  std::vector<std::uint8_t> out;
  AppendNode(out, node);
  return out;
}

std::vector<std::uint8_t> BuildVersionBlock(const VersionBlockContents& contents) {
  std::vector<VersionNode> children;
  if (!contents.tables.empty()) {
    std::vector<VersionNode> tables;
    for (const StringTable& table : contents.tables) {
      std::vector<VersionNode> entries;
      for (const auto& [key, text] : table.entries) entries.push_back(TextEntry(key, text));
      tables.push_back(GroupNode(table.key, std::move(entries)));
    }
    children.push_back(GroupNode(u"StringFileInfo", std::move(tables)));
  }
  if (!contents.translations.empty()) {
    children.push_back(GroupNode(u"VarFileInfo", {TranslationVar(contents.translations)}));
  }
  return SerializeVersionNode(RootNode(contents.fixed, std::move(children)));
}

std::u16string TranslationKey(Translation translation) {
  char text[16];
  // Each 16-bit field prints as exactly four upper-case hex digits, so {0x0407, 0x04B0} gives
  // "040704B0", which fits the buffer easily.
  std::snprintf(text, sizeof text, "%04X%04X", unsigned{translation.language},
                unsigned{translation.codePage});
  // The output is ASCII hex digits, so widening each char to char16_t keeps its value.
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

bool ParseFourPartVersion(std::string_view text, std::uint32_t& ms, std::uint32_t& ls) {
  std::uint32_t parts[4] = {};
  const char* pos = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos == end || *pos != '.') return false;
      ++pos;
    }
    auto [next, error] = std::from_chars(pos, end, parts[i]);
    if (error != std::errc() || parts[i] > 0xFFFF) return false;
    pos = next;
  }
  if (pos != end) return false;
  // Each part is at most 0xFFFF, so the shift cannot overflow 32 bits.
  ms = parts[0] << 16 | parts[1];
  ls = parts[2] << 16 | parts[3];
  return true;
}

std::size_t VersionRootLength(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize + kRootKeyBytes) return 0;
  // The comparison includes the key's terminating zero, so a longer key starting with the same
  // text is rejected.
  for (std::size_t i = 0; i < kRootKeyBytes / 2; ++i) {
    if (ReadU16(bytes, kHeaderSize + 2 * i) != kRootKey[i]) return 0;
  }
  const std::size_t length = ReadU16(bytes, 0);
  // The declared length must cover the header and key and must lie inside bytes.
  if (length < kHeaderSize + kRootKeyBytes || length > bytes.size()) return 0;
  return length;
}

bool VerQueryValue(std::span<const std::uint8_t> block, std::u16string_view subBlock,
                   VersionValue& value) {
  ParsedNode node;
  if (!ParseNode(block, 0, block.size(), node)) return false;
  while (!subBlock.empty()) {
    const std::size_t separator = subBlock.find(u'\\');
    const std::u16string_view name = subBlock.substr(0, separator);
    // "\\" holds only empty parts, which are all skipped, so node stays at the root and the fixed
    // information is returned.
    subBlock = separator == std::u16string_view::npos ? std::u16string_view()
                                                      : subBlock.substr(separator + 1);
    if (name.empty()) continue;
    ParsedNode child;
    if (!FindChild(block, node, name, child)) return false;
    node = child;
  }
  // valueStart never exceeds end, because ParseNode clipped it, so the subspan is in range. It
  // runs to the node's end and can include the children.
  value.data = block.subspan(node.valueStart, node.end - node.valueStart);
  value.length = node.valueLength;
  value.type = node.type;
  return true;
}

std::u16string VersionValueText(const VersionValue& value) {
  std::u16string text;
  // This reads up to the first zero or the end of the data; an odd trailing byte is ignored.
  for (std::size_t pos = 0; pos + 2 <= value.data.size(); pos += 2) {
    const char16_t c = ReadU16(value.data, pos);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace hazewright
