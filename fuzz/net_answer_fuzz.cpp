// The maker's script answers: status, code, format, the payload and its packed form, and the
// check request's date lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/net_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  XNet::TXCgiAnswer a = XNet::ParseCgiAnswer(text, 1 << 20);
  if (a.Error == 0 && a.Payload.size() > size * 2 + 16) __builtin_trap();  // a payload can only shrink or unpack
  std::string out;
  if (XNet::UnpackAnswerText(text, out)) {
    std::string again;
    if (!XNet::UnpackAnswerText(XNet::PackAnswerText(out), again) || again != out) __builtin_trap();
  }
  XNet::HasDateNotBefore(text, 46000.5);
  return 0;
}
