/*
 * Keeps an error record per thread and decides which codes become EXError exceptions. Callers set
 * a code through XSetError. Check marks that code in Occurred and raises only when the Raise set
 * asks for it. XErrorData finds the record under a recursive mutex: first the main thread's
 * override, then a record registered by the thread, otherwise the shared MainRecord. After
 * XTearDownErrorTable, the functions that go through XErrorData or check the torn-down flag do
 * nothing.
 */
#include "core/error_records.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace XCore {

void TXErrorData::Set(uint32_t code, int32_t value, const std::string& text, bool doRaise) {
  Code = code;
  Value = value;
  Text = text;
  if (doRaise) Raise();
}

void TXErrorData::SetIfEmpty(uint32_t code, int32_t value, const std::string& text, bool doRaise) {
  // A record that holds a code keeps it, but doRaise still raises with whatever code is stored.
  if (Code == 0) {
    Code = code;
    Value = value;
    Text = text;
  }
  if (doRaise) Raise();
}

void TXErrorData::Check() {
  if (Code == 0) return;
  // Codes of 64 and above share bit 3. For example, code 1000 marks bit 3, and it escalates when
  // bit 3 or bit 0 is set in Raise.
  Escalation.Occurred |= CodeBit(Code);
  if (Escalates(Code)) Raise();
}

void TXErrorData::Raise() {
  // A raise without a code still carries a nonzero code.
  if (Code == 0) Code = errUnspecified;
  throw EXError(Code);
}

std::string TXErrorData::ToString() const {
  return std::to_string(Code) + " " + std::to_string(Value) + " " + Text;
}

uint64_t EscalationSet(std::initializer_list<uint32_t> codes) {
  uint64_t s = 0;
  for (uint32_t c : codes) s |= TXErrorData::CodeBit(c);
  return s;
}

namespace {

struct ErrorTable {
  std::recursive_mutex Lock;
  std::map<std::thread::id, TXErrorData*> Records;
  std::thread::id MainThread = std::this_thread::get_id();
  std::thread::id Override{};
  TXErrorData MainRecord;
};

// Allocated once and torn down explicitly, so that late calls during static destruction are safe.
ErrorTable* gTable = new ErrorTable;
// The flag is checked before gTable is touched, so calls after teardown return without taking the
// lock.
std::atomic<bool> gTornDown{false};  // read by every thread that records an error

}  // namespace

TXErrorData* XErrorData() {
  if (gTornDown || !gTable) return nullptr;
  std::lock_guard<std::recursive_mutex> g(gTable->Lock);
  std::thread::id id = std::this_thread::get_id();
  // The main thread reads the overridden thread's record while an override id is set. A default id
  // means no override.
  if (id == gTable->MainThread && gTable->Override != std::thread::id{}) id = gTable->Override;
  auto it = gTable->Records.find(id);
  if (it != gTable->Records.end()) return it->second;
  // A thread that has not registered a record shares the main record.
  return &gTable->MainRecord;
}

uint32_t XErrorCode() {
  TXErrorData* r = XErrorData();
  // Having no record reports code 3 rather than 0.
  return r ? r->Code : errUnspecified;
}

std::string XErrorText() {
  TXErrorData* r = XErrorData();
  return r ? r->Text : std::string();
}

void XSetError(uint32_t code, int32_t value, const std::string& text, bool doRaise) {
  if (TXErrorData* r = XErrorData()) r->Set(code, value, text, doRaise);
}

void XSetErrorIfEmpty(uint32_t code, int32_t value, const std::string& text, bool doRaise) {
  if (TXErrorData* r = XErrorData()) r->SetIfEmpty(code, value, text, doRaise);
}

void XClearError() {
  if (TXErrorData* r = XErrorData()) r->Clear();
}

void XCheckError() {
  if (TXErrorData* r = XErrorData()) r->Check();
}

void XRaiseError() {
  if (TXErrorData* r = XErrorData()) r->Raise();
  // This line is reached only when there is no record, because Raise never returns.
  throw EXError(errUnspecified);
}

void XSetEscalation(const TXErrorEscalation& esc) {
  if (TXErrorData* r = XErrorData()) r->Escalation = esc;
}

void XRegisterThreadError(TXErrorData* record) {
  if (gTornDown || !gTable) return;
  std::lock_guard<std::recursive_mutex> g(gTable->Lock);
  gTable->Records[std::this_thread::get_id()] = record;
}

void XUnregisterThreadError() {
  if (gTornDown || !gTable) return;
  std::lock_guard<std::recursive_mutex> g(gTable->Lock);
  gTable->Records.erase(std::this_thread::get_id());
}

void XSetMainThreadOverride(std::thread::id id) {
  if (gTornDown || !gTable) return;
  std::lock_guard<std::recursive_mutex> g(gTable->Lock);
  gTable->Override = id;
}

bool XIsMainThread() {
  return gTable && std::this_thread::get_id() == gTable->MainThread;
}

void XTearDownErrorTable() {
  // exchange makes a second call return without deleting the table again.
  if (gTornDown.exchange(true)) return;
  delete gTable;
  gTable = nullptr;
}

}  // namespace XCore
