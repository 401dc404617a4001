/*
 * Maps work done in nested sections onto one overall position from 0 to 1000. Each section covers
 * Base to Base+Span on that scale and divides it into Steps. A child from Begin or BeginStep takes
 * a slice starting at the parent's current position and records the parent's Done to return to;
 * ending it jumps the parent there. TXWorkerProgress tracks the current section, and every
 * position change passes through XAdvanceProgress, so only changed, forward moves raise a
 * notification.
 */
#include "core/nested_progress.h"
#include "core/publishing.h"

#include <cfenv>
#include <cmath>

namespace XCore {

int64_t XNearest(double x) {
  // nearbyint follows the rounding mode, which this program leaves at round-to-nearest-even.
  return static_cast<int64_t>(std::nearbyint(x));
}

bool XAdvanceProgress(int32_t& position, int32_t& reported, int32_t value) {
  // Position 400 and value 300 keeps 400, and with reported also 400 answers false.
  if (value == 0)
    position = 0;
  else if (value > position)
    position = value;
  if (position == reported) return false;
  reported = position;
  return true;
}

// --- sections --------------------------------------------------------------------------------

X_REGISTER_CLASS(TXProgressSection)

TXProgressSection::TXProgressSection(IXProgressTarget* progress, TXProgressSection* parent, std::string name)
    : Name(std::move(name)), Parent(parent), Progress(progress) {}

TXProgressSection::~TXProgressSection() { FreeChild(); }

void TXProgressSection::FreeChild() {
  if (Child) {
    TXProgressSection* c = Child;
    Child = nullptr;
    delete c;
  }
}

int32_t TXProgressSection::PositionAt(uint32_t done) const {
  if (Steps == 0) return Base;
  // Base 500, Span 500, Steps 200, done 37 gives 500 + nearest(92.5) = 592.
  return Base + static_cast<int32_t>(XNearest(double(Span) * double(done) / double(Steps)));
}

void TXProgressSection::SetPosition(uint64_t done) {
  Done = static_cast<uint32_t>(done > Steps ? Steps : done);
  if (Progress) Progress->SetOverallPosition(PositionAt(Done));
}

TXProgressSection* TXProgressSection::Begin(const std::string& name, uint32_t percent) {
  TXProgressSection* s = NewChild(name);
  s->Base = PositionAt(Done);
  // Parent Done 0, Steps 1000, Span 1000, percent 50 gives child Base 0, ReturnDone 500, Span 500.
  s->ReturnDone = Done + static_cast<uint32_t>(XNearest(double(percent) * double(Steps) / 100.0));
  s->Span = static_cast<int32_t>(XNearest(double(percent) * double(Span) / 100.0));
  // A former child is discarded without its ReturnDone being applied.
  FreeChild();
  Child = s;
  return s;
}

TXProgressSection* TXProgressSection::BeginStep(const std::string& name) {
  TXProgressSection* s = NewChild(name);
  s->Base = PositionAt(Done);
  s->ReturnDone = Done + 1;
  // Span is a difference of rounded positions, so consecutive steps tile without gaps: with Steps
  // 3 and Span 1000, spans are 333 then 667-333 = 334.
  s->Span = PositionAt(Done + 1 > Steps ? Steps : Done + 1) - s->Base;
  FreeChild();
  Child = s;
  return s;
}

void TXProgressSection::SetSteps(uint32_t n) {
  if (n == 0) return;
  Steps = n;
  if (Done > Steps) Done = Steps;
}

void TXProgressSection::AddSteps(uint32_t n) {
  if (n == 0 || Steps == 0) return;
  uint64_t grown = uint64_t(Steps) + n;
  if (grown > UINT32_MAX) grown = UINT32_MAX;
  // Done is rescaled to keep the fraction: Done 50 of 100 plus 100 steps becomes 100 of 200.
  Done = static_cast<uint32_t>(XNearest(double(Done) * double(grown) / double(Steps)));
  Steps = static_cast<uint32_t>(grown);
}

TXProgressSection* XEndProgressSection(TXProgressSection* current, IXProgressTarget* target) {
  current->SetPosition(current->Steps);
  TXProgressSection* parent = current->Parent;
  if (!parent) {
    target->SetOverallPosition(1000);
    return current;
  }
  parent->SetPosition(current->ReturnDone);
  // This deletes current, so callers must continue with the returned parent.
  parent->FreeChild();
  return parent;
}

// --- worker progress -------------------------------------------------------------------------

X_REGISTER_CLASS(TXEmptyProgress)
X_REGISTER_CLASS(TXWorkerProgress)

void TXWorkerProgress::Initialize() {
  TXObservable::Initialize();
  FRoot = new TXProgressSection(this, nullptr);
  FCurrent = FRoot;
}

TXWorkerProgress::~TXWorkerProgress() { delete FRoot; }

void TXWorkerProgress::SetOverallPosition(int32_t position) {
  if (XAdvanceProgress(FPosition, FReported, position))
    PostNotification(CreateProgressChangedNotification(this, FPosition));
}

void TXWorkerProgress::Reset() {
  SetOverallPosition(0);
  // The root's Steps are kept; only its progress and child are cleared.
  FRoot->Done = 0;
  FRoot->FreeChild();
  FCurrent = FRoot;
}

int32_t TXWorkerProgress::BeginSection(const std::string& name, uint8_t percent) {
  FCurrent = FCurrent->Begin(name, percent);
  return FCurrent->Span;
}

int32_t TXWorkerProgress::BeginStepSection(const std::string& name) {
  FCurrent = FCurrent->BeginStep(name);
  return FCurrent->Span;
}

void TXWorkerProgress::StepBy(uint32_t n) {
  if (n) FCurrent->SetPosition(uint64_t(FCurrent->Done) + n);
}

void TXWorkerProgress::SetPercent(uint8_t percent) {
  // Percent 25 with Steps 200 moves to step 50.
  FCurrent->SetPosition(static_cast<uint64_t>(XNearest(double(percent) * double(FCurrent->Steps) / 100.0)));
}

void TXWorkerProgress::SetPermille(uint16_t permille) {
  FCurrent->SetPosition(static_cast<uint64_t>(XNearest(double(permille) * double(FCurrent->Steps) / 1000.0)));
}

void TXWorkerProgress::EndSection() { FCurrent = XEndProgressSection(FCurrent, this); }

}  // namespace XCore
