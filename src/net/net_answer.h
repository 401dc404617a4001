// The maker's script answers. An answer is tag text: an element "cgi_status" holding "code" and,
// on success, "format"; then "cgi_data" with the payload. Answers come from outside: the size is
// checked before anything is parsed, and every search below is a single forward or backward scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace XNet {

// Error codes of network jobs besides the shared ones (core/error_records.h).
enum : uint32_t {
  errNetFileWrite = 30,        // a downloaded file could not be written
  errNetNotSecure = 1012,      // a plain http:// address (the address in the detail)
  errNetRefused = 1003,        // the server refused the request
  errNetNothingNew = 0xFFFFFFFFu,  // -1: nothing new; the job ends quietly
};

// Answers above this are not read (a hostile or broken server cannot fill the memory).
inline constexpr size_t kMaxAnswerBytes = 8u << 20;

struct TXCgiAnswer {
  uint32_t Error = 0;  // 0 success, errNetNothingNew, errNetRefused, or 44 (unreadable)
  int64_t Code = 0;
  int64_t Format = 0;
  bool HasPayload = false;
  std::string Payload;  // decoded (format 1) or as sent (0, 2, 3)
};

// Reads an answer. Codes: 1 success, 2 nothing new, 3 refused, anything else unreadable (44).
// Formats: 0, 2, 3 the payload as sent; 1 packed text; others no payload.
TXCgiAnswer ParseCgiAnswer(std::string_view answer, size_t maxBytes = kMaxAnswerBytes);

// The content of the first element named tag: from its opening tag (the name followed by a blank
// or ">") to the first closing tag after it, or, with toLastClose, to the last closing tag in the
// text. One framing line break at each end is dropped. False when there is no such element.
bool FindElementText(std::string_view text, std::string_view tag, std::string& content, bool toLastClose = false);

// Answer format 1: plain characters stand for themselves; every other UTF-16 unit is four
// base-25 digits. Decoding answers false on a character of neither kind or a cut group.
std::string PackAnswerText(std::string_view utf8);
bool UnpackAnswerText(std::string_view packed, std::string& utf8);

// The check request's payload holds dates, one a line, written "yyyy.mm.dd hh:nn". True when a
// line is equal to or later than lastUpdate written the same way; lines of another form are
// passed over.
bool HasDateNotBefore(std::string_view lines, double lastUpdate);
std::string CheckDateText(double dateTime);  // "yyyy.mm.dd hh:nn"

}  // namespace XNet
