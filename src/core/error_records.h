// Error records and the per-thread error state. Library code reports failures by setting the
// calling thread's record and answering false or -1; only codes in the thread's escalation set
// become EXError exceptions.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace XCore {

// Codes shared by every layer.
enum : uint32_t {
  errNone = 0,
  errCancelled = 1,
  errUnspecified = 3,
  errOS = 4,
  errDriveAccessDenied = 10,
  errDriveAbsent = 11,
  errSeekFailed = 13,
  errFileNotFound = 31,
  errFileAccessDenied = 33,
  errReadPastEnd = 39,
  errCRC = 40,
  errCRCData = 41,
  errReadFailed = 44,
  errWriteFailed = 45,
  errNetwork = 1000,
};

class EXError : public std::runtime_error {
public:
  explicit EXError(uint32_t code) : std::runtime_error(std::to_string(code)), Code(code) {}
  uint32_t Code;
};

// Escalation block: codes that raise (bit 0 = every code), reserved, codes that occurred.
// Codes of 64 and above count as code 3 in both sets.
struct TXErrorEscalation {
  uint64_t Raise = 0;
  uint64_t Reserved = 0;
  uint64_t Occurred = 0;
};

struct TXErrorData {
  uint32_t Code = 0;
  int32_t Value = 0;
  std::string Text;
  TXErrorEscalation Escalation;

  static uint64_t CodeBit(uint32_t code) { return uint64_t(1) << (code >= 64 ? 3 : code); }

  // Stores code, value and text; raises at once with doRaise.
  void Set(uint32_t code, int32_t value = 0, const std::string& text = {}, bool doRaise = false);
  // As Set, but a record that already holds a code keeps it (the first error wins).
  void SetIfEmpty(uint32_t code, int32_t value = 0, const std::string& text = {}, bool doRaise = false);
  void Clear() { Code = 0; Value = 0; Text.clear(); }
  // Records the code as occurred and raises when the escalation set asks for it.
  void Check();
  // Raises EXError; a record without a code first gets code 3.
  [[noreturn]] void Raise();
  std::string ToString() const;  // "code value text"
  bool Escalates(uint32_t code) const { return (Escalation.Raise & 1) || (Escalation.Raise & CodeBit(code)); }
};

// Escalation set built from a list of codes.
uint64_t EscalationSet(std::initializer_list<uint32_t> codes);

// --- the current thread's record -------------------------------------------------------------

// The record of the calling thread: its own when registered, else the main thread's (created on
// first use). Answers nullptr after the table has been torn down at process end.
TXErrorData* XErrorData();
uint32_t XErrorCode();  // 3 when there is no record
std::string XErrorText();
void XSetError(uint32_t code, int32_t value = 0, const std::string& text = {}, bool doRaise = false);
void XSetErrorIfEmpty(uint32_t code, int32_t value = 0, const std::string& text = {}, bool doRaise = false);
void XClearError();
void XCheckError();
[[noreturn]] void XRaiseError();
void XSetEscalation(const TXErrorEscalation& esc);

// A thread that wants a record of its own registers one for its lifetime.
void XRegisterThreadError(TXErrorData* record);
void XUnregisterThreadError();
// Lets the main thread work on another thread's record (and removes that with a null id).
void XSetMainThreadOverride(std::thread::id id);
bool XIsMainThread();
// Marks the table as torn down (process end); every function above then does nothing.
void XTearDownErrorTable();

// Registers a record for the current scope and removes it on exit.
class TXThreadErrorScope {
public:
  explicit TXThreadErrorScope(TXErrorData& rec) { XRegisterThreadError(&rec); }
  ~TXThreadErrorScope() { XUnregisterThreadError(); }
  TXThreadErrorScope(const TXThreadErrorScope&) = delete;
  TXThreadErrorScope& operator=(const TXThreadErrorScope&) = delete;
};

}  // namespace XCore
