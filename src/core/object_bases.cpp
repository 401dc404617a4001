/*
 * Implements the TXObject class record, the construct and free steps, reference-counted release,
 * and the persistent assignment protocol. Free runs BeforeDestruction and then deletes. The
 * managed bases refuse destruction in BeforeDestruction while a counted reference remains. Assign
 * tries AssignFrom and falls back to the source's AssignTo, using Flags to mark an assignment in
 * progress.
 */
#include "core/object_bases.h"
#include "core/publishing.h"

namespace XCore {

// --- TXObject --------------------------------------------------------------------------------

const TXClass* TXObject::StaticClass() {
  // Built on first call; a C++ function-local static initializes once, even across threads. The
  // record is never freed.
  static const TXClass* rec = [] {
    auto* c = new TXClass("TXObject", nullptr, nullptr);
    RegisterClass(c);
    return c;
  }();
  return rec;
}
// Forces registration during static initialization rather than on first use.
[[maybe_unused]] static const TXClass* const xRegistered_TXObject = TXObject::StaticClass();

const std::string& TXObject::ClassName() const { return ClassType()->Name(); }

bool TXObject::InheritsFrom(const TXClass* cls) const { return ClassType()->InheritsFrom(cls); }

void TXObject::Free() {
  // If BeforeDestruction throws, for example from CheckDestroy, the delete is skipped and the
  // object stays alive.
  BeforeDestruction();
  delete this;
}

X_REGISTER_CLASS(TXInitializableObject)

void TXInitializableObject::AfterConstruction() {
  TXObject::AfterConstruction();
  Setup();
}

// --- managed bases ---------------------------------------------------------------------------

void TXRefCount::CheckDestroy() {
  // The count starts at 1 and Constructed lowers it to 0. A counted object held by one XRef has
  // count 1, so freeing it directly throws.
  if (CountMode != cmNotCounted && RefCount.load() != 0) throw EInvalidOperation("Interface Destruction Error");
  State = msDestroying;
}

X_REGISTER_CLASS(TXManagedObject)

int32_t TXManagedObject::_Release() {
  int32_t r = FRef.Release();
  // Mode 0 answers -1, so an uncounted object is never freed here.
  if (r == 0) Free();
  return r;
}

void TXManagedObject::AfterConstruction() {
  TXObject::AfterConstruction();
  // Lowers the initial 1 only now. A temporary XRef taken during Initialize goes 1→2→1 and cannot
  // free the object. XCreate then returns it with count 0.
  FRef.Constructed();
}

void TXManagedObject::BeforeDestruction() {
  FRef.CheckDestroy();
  TXObject::BeforeDestruction();
}

// --- persistent bases ------------------------------------------------------------------------

X_REGISTER_CLASS(TXPersistent)

void TXPersistent::Assign(TXPersistent* source) {
  if (!(Flags & pfKeepName)) Flags |= pfAssigning;
  // Clears both marks on every exit, including when AssignFrom or AssignTo throws.
  struct Clear {
    uint8_t& f;
    ~Clear() { f &= static_cast<uint8_t>(~(pfAssigning | pfKeepName)); }
  } clear{Flags};
  // The default AssignFrom answers true, so AssignTo is reached only when an override answers
  // false.
  if (!AssignFrom(source) && source) source->AssignTo(this);
}

void TXPersistent::AssignTo(TXPersistent* dest) {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + (dest ? dest->ClassName() : std::string("nil")));
}

void TXPersistent::AfterConstruction() {
  Initialize();
  Reset();
  Flags &= static_cast<uint8_t>(~pfConstructing);
}

void TXPersistent::BeforeDestruction() {
  Flags |= pfDestroying;
  TXObject::BeforeDestruction();
}

X_REGISTER_CLASS(TXManagedPersistent)

int32_t TXManagedPersistent::_Release() {
  int32_t r = FRef.Release();
  if (r == 0) Free();
  return r;
}

void TXManagedPersistent::AssignInterface(IXInterface* source) {
  if (AssignFromInterface(source)) return;
  if (auto* p = dynamic_cast<TXPersistent*>(source)) Assign(p);
}

void TXManagedPersistent::AfterConstruction() {
  TXPersistent::AfterConstruction();
  FRef.Constructed();
}

void TXManagedPersistent::BeforeDestruction() {
  FRef.CheckDestroy();
  TXPersistent::BeforeDestruction();
}

X_PUBLISHED(TXNamedPersistent) {
  p.Prop("Name", &TXNamedPersistent::GetName, &TXNamedPersistent::SetName);
}

bool TXNamedPersistent::AssignFrom(TXPersistent* source) {
  if (!(Flags & pfKeepName)) {
    if (auto* n = dynamic_cast<TXNamedPersistent*>(source))
      FName = n->FName;
    else if (auto* i = dynamic_cast<IXNameable*>(source))
      FName = i->GetName();
  }
  // Always answers true, so Assign never falls back to AssignTo for this class.
  return true;
}

void TXNamedPersistent::AssignNoName(TXPersistent* source) {
  // Assign skips pfAssigning while this is set; its guard clears the flag afterwards.
  Flags |= pfKeepName;
  Assign(source);
}

void TXNamedPersistent::AssignInterfaceNoName(IXInterface* source) {
  Flags |= pfKeepName;
  // AssignInterface may finish through AssignFromInterface without calling Assign, so pfKeepName
  // is cleared here on both paths.
  try {
    AssignInterface(source);
  } catch (...) {
    Flags &= static_cast<uint8_t>(~(pfAssigning | pfKeepName));
    throw;
  }
  Flags &= static_cast<uint8_t>(~(pfAssigning | pfKeepName));
}

}  // namespace XCore
