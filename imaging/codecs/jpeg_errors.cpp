// libjpeg's error handling for the JPEG reader and writer: silence, and a jump back on failure.
#include "imaging/codecs/jpeg_errors.h"

#include <cstring>

namespace hazewright {
namespace {

void Silent(j_common_ptr, int) {}
void SilentOutput(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* UseJpegErrors(JpegErrors* errors, void (*onMessage)(j_common_ptr, int)) {
  std::memset(errors, 0, sizeof *errors);
  jpeg_error_mgr* pub = jpeg_std_error(&errors->pub);
  pub->error_exit = FailJpeg;
  pub->emit_message = onMessage != nullptr ? onMessage : Silent;
  pub->output_message = SilentOutput;
  return pub;
}

void FailJpeg(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  errors->code = errors->pub.msg_code;
  errors->pub.format_message(cinfo, errors->reason);
  if (errors->amend != nullptr) errors->amend(cinfo, errors);
  std::longjmp(errors->jump, 1);
}

std::string JpegErrorText(int code) {
  return "JPEG error #" + std::to_string(code);
}

}  // namespace hazewright
