// libjpeg's error handling, shared by the JPEG reader and writer: nothing is printed, and a fatal
// error returns through longjmp to the one wrapper that calls into libjpeg, with libjpeg's
// message number (which the window shows) and its own text (the reason) kept.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace hazewright {

struct JpegErrors {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer to it leads to the whole
  std::jmp_buf jump;
  int code;
  char reason[JMSG_LENGTH_MAX];
  // Called on a fatal error after code and reason are set, before the jump; may amend them.
  void (*amend)(j_common_ptr cinfo, JpegErrors* errors);
};

// Sets errors up (zeroed first) and returns what cinfo.err takes. onMessage, when given, sees
// every warning (level -1: corrupt data) and trace message and may end the work with
// FailJpeg; otherwise they are all ignored.
jpeg_error_mgr* UseJpegErrors(JpegErrors* errors, void (*onMessage)(j_common_ptr, int) = nullptr);

// Keeps the message number and text of cinfo's current message and jumps back into CallJpeg.
[[noreturn]] void FailJpeg(j_common_ptr cinfo);

// "JPEG error #<code>", the text every libjpeg failure shows.
std::string JpegErrorText(int code);

// Runs steps, which call into libjpeg; false when libjpeg failed (errors says why). A failure
// jumps out of steps without unwinding, so they may hold only trivially destructible locals; the
// owner of the libjpeg struct cleans up.
template <typename Steps>
bool CallJpeg(JpegErrors& errors, const Steps& steps) {
  if (setjmp(errors.jump) != 0) return false;
  steps();
  return true;
}

}  // namespace hazewright
