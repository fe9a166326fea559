// libpng's set-up, shared by the PNG reader and writer: the read or write struct with its info
// struct, error and warning handlers that print nothing, and the one wrapper whose setjmp a
// failure in libpng jumps back to, with libpng's message kept as the error's text.
#pragma once

#include <csetjmp>

#include <png.h>

#include "imaging/base/error.h"

namespace hazewright {

// What a failure leaves: libpng's message, and optionally a fixed text of ours naming its cause.
struct PngErrors {
  char text[256];
  const char* reason;
};

// The PngErrors of png, for callbacks that add a reason before calling png_error.
PngErrors* PngErrorsOf(png_structp png);

// A read or a write struct with its info struct, reporting failures to its own PngErrors and
// dropping warnings (libpng drops a faulty iCCP chunk with only a warning). Error: "Insufficient
// memory" when libpng cannot make them.
class PngStructs {
 public:
  enum class Role { kRead, kWrite };
  explicit PngStructs(Role role);
  ~PngStructs();
  PngStructs(const PngStructs&) = delete;
  PngStructs& operator=(const PngStructs&) = delete;

  // The ImageError for the failure kept: kNoMemory when libpng ran out of memory, else
  // otherKind.
  [[noreturn]] void Throw(ErrorKind otherKind) const;

  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrors errors{};

 private:
  void Release() noexcept;

  Role role_;
};

// Runs steps, which call into libpng; false when libpng failed (structs.errors says why). A
// failure jumps out of steps without unwinding, so they may hold only trivially destructible
// locals; the PngStructs' owner cleans up.
template <typename Steps>
bool CallPng(PngStructs& structs, const Steps& steps) {
  if (setjmp(png_jmpbuf(structs.png)) != 0) return false;
  steps();
  return true;
}

}  // namespace hazewright
