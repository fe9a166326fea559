// Reader of the version block (Windows VS_VERSIONINFO layout) that our executables carry.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace hazewright {

// The twelve string entries of a version block, in their fixed order.
struct TEXEVersionData {
  std::u16string CompanyName;
  std::u16string FileDescription;
  std::u16string FileVersion;
  std::u16string InternalName;
  std::u16string LegalCopyright;
  std::u16string LegalTrademarks;
  std::u16string OriginalFileName;
  std::u16string ProductName;
  std::u16string ProductVersion;
  std::u16string Comments;
  std::u16string PrivateBuild;
  std::u16string SpecialBuild;
};

// An operating-system error: "System Error.  Code: <code>.\n<description>".
class OsError : public std::runtime_error {
 public:
  explicit OsError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

// The version block inside a file's contents, or an empty span: an ELF file's block is its
// ".hazewright.version" section, any other file's the first valid VS_VERSION_INFO root in it
// (which lets a raw block in a plain file be read too).
std::span<const std::uint8_t> FindVersionBlock(std::span<const std::uint8_t> file);

// Our GetFileVersionInfoSizeW: the size in bytes of the file's version block; 0 on failure with
// errno set (open()'s errno, or ENODATA when FindVersionBlock finds no block).
std::uint32_t GetFileVersionInfoSize(const std::string& path);

// Our GetFileVersionInfoW: copies the block (cut to buffer's size) into buffer; false with errno
// set on failure, like GetFileVersionInfoSize.
bool GetFileVersionInfo(const std::string& path, std::span<std::uint8_t> buffer);

// Fills the fields whose entries the first translation's string table holds; others keep their
// values. Raises OsError, before assigning anything, when the file has no readable block or the
// block has no translation array.
void GetEXEVersionData(const std::string& path, TEXEVersionData& data);

// The most significant 32 bits of the fixed file version (major << 16 | minor).
// Raises OsError like GetEXEVersionData.
std::uint32_t GetEXEFileVersionMS(const std::string& path);

}  // namespace hazewright
