// Reader of the version block (Windows VS_VERSIONINFO layout) that our executables carry.
#pragma once

#include <cstdint>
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

// Fills the fields whose entries the first translation's string table holds; others keep their
// values. Raises OsError, before assigning anything, when the file has no readable block or the
// block has no translation array.
void GetEXEVersionData(const std::string& path, TEXEVersionData& data);

// The most significant 32 bits of the fixed file version (major << 16 | minor).
// Raises OsError like GetEXEVersionData.
std::uint32_t GetEXEFileVersionMS(const std::string& path);

}  // namespace hazewright
