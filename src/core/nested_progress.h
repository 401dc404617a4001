// Progress in thousandths of the whole operation, with nested sections.
//
//   progress->BeginSection("Read", 50);   // the first half of the operation
//   progress->SetSteps(clusters);
//   for (...) progress->Step();           // announced only when the thousandths change
//   progress->EndSection();               // 500
//
// nearest(x) below rounds half to even. The overall position never moves backwards within an
// operation (0 resets it); a change is raised as TXProgressChangedAspect, posted through the
// progress object's engine when it has one, else delivered to its observers at once.
#pragma once

#include <cstdint>
#include <string>

#include "core/gears.h"

namespace XCore {

class IXProgress : public virtual IXObservable {
public:
  virtual int32_t GetPosition() = 0;
  virtual void Reset() = 0;
  virtual int32_t BeginSection(const std::string& name, uint8_t percent) = 0;  // answers the span
  virtual int32_t BeginSection(uint8_t percent) = 0;
  // A section covering one step of the current section.
  virtual int32_t BeginStepSection(const std::string& name) = 0;
  virtual int32_t BeginStepSection() = 0;
  virtual void AddSteps(uint32_t n) = 0;
  virtual void SetSteps(uint32_t n) = 0;
  virtual void Step() = 0;
  virtual void StepBy(uint32_t n) = 0;
  virtual void SetPercent(uint8_t percent) = 0;
  virtual void SetPermille(uint16_t permille) = 0;
  virtual TXObject* ProgressObject() = 0;
  virtual void EndSection() = 0;
};

// Rounds half to even.
int64_t XNearest(double x);

// The overall-position rule shared by the progress objects: 0 resets, anything else only moves
// forward. Answers true when the new position differs from the reported one (which then takes it).
bool XAdvanceProgress(int32_t& position, int32_t& reported, int32_t value);

// Where a section reports the overall position it works out.
class IXProgressTarget {
public:
  virtual void SetOverallPosition(int32_t position) = 0;
  virtual int32_t OverallPosition() const = 0;

protected:
  ~IXProgressTarget() = default;
};

class TXProgressSection : public TXObject {
  X_CLASS(TXProgressSection, TXObject)
  TXProgressSection(IXProgressTarget* progress, TXProgressSection* parent, std::string name = {});
  ~TXProgressSection() override;

  std::string Name;
  uint32_t Done = 0;
  uint32_t Steps = 1000;
  int32_t Base = 0;
  int32_t Span = 1000;
  uint32_t ReturnDone = 0;
  TXProgressSection* Parent;
  TXProgressSection* Child = nullptr;  // owned
  IXProgressTarget* Progress;

  // Clamps to Steps, stores Done and sets the overall position to Base + nearest(Span*Done/Steps).
  void SetPosition(uint64_t done);
  int32_t PositionAt(uint32_t done) const;  // Base + nearest(Span*done/Steps)
  // A child covering percent of this section (replacing the former child); answers it.
  TXProgressSection* Begin(const std::string& name, uint32_t percent);
  TXProgressSection* BeginStep(const std::string& name);
  void SetSteps(uint32_t n);
  void AddSteps(uint32_t n);
  void FreeChild();

protected:
  virtual TXProgressSection* NewChild(const std::string& name) { return new TXProgressSection(Progress, this, name); }
};

// Does nothing at all.
class TXEmptyProgress : public TXObservable, public virtual IXProgress {
  X_CLASS(TXEmptyProgress, TXObservable)
  explicit TXEmptyProgress(uint8_t countMode = cmAtomic) : TXObservable(countMode) {}
  int32_t GetPosition() override { return 0; }
  void Reset() override {}
  int32_t BeginSection(const std::string&, uint8_t) override { return 0; }
  int32_t BeginSection(uint8_t) override { return 0; }
  int32_t BeginStepSection(const std::string&) override { return 0; }
  int32_t BeginStepSection() override { return 0; }
  void AddSteps(uint32_t) override {}
  void SetSteps(uint32_t) override {}
  void Step() override {}
  void StepBy(uint32_t) override {}
  void SetPercent(uint8_t) override {}
  void SetPermille(uint16_t) override {}
  TXObject* ProgressObject() override { return this; }
  void EndSection() override {}
};

class TXWorkerProgress : public TXObservable, public virtual IXProgress, private IXProgressTarget {
  X_CLASS(TXWorkerProgress, TXObservable)
  explicit TXWorkerProgress(uint8_t countMode = cmAtomic) : TXObservable(countMode) {}
  ~TXWorkerProgress() override;
  void Initialize() override;

  int32_t GetPosition() override { return FPosition; }
  void Reset() override;
  int32_t BeginSection(const std::string& name, uint8_t percent) override;
  int32_t BeginSection(uint8_t percent) override { return BeginSection(std::string(), percent); }
  int32_t BeginStepSection(const std::string& name) override;
  int32_t BeginStepSection() override { return BeginStepSection(std::string()); }
  void AddSteps(uint32_t n) override { FCurrent->AddSteps(n); }
  void SetSteps(uint32_t n) override { FCurrent->SetSteps(n); }
  void Step() override { FCurrent->SetPosition(uint64_t(FCurrent->Done) + 1); }
  void StepBy(uint32_t n) override;
  void SetPercent(uint8_t percent) override;
  void SetPermille(uint16_t permille) override;
  TXObject* ProgressObject() override { return this; }
  void EndSection() override;

  int32_t Reported() const { return FReported; }
  TXProgressSection* Root() const { return FRoot; }
  TXProgressSection* Current() const { return FCurrent; }

private:
  void SetOverallPosition(int32_t position) override;
  int32_t OverallPosition() const override { return FPosition; }
  int32_t FReported = 0;
  int32_t FPosition = 0;
  TXProgressSection* FRoot = nullptr;
  TXProgressSection* FCurrent = nullptr;
};

// Shared by the progress objects: a section ends at its step count, then its parent moves to
// the section's ReturnDone (the root ends the operation at 1000); the parent becomes current.
TXProgressSection* XEndProgressSection(TXProgressSection* current, IXProgressTarget* target);

}  // namespace XCore
