// The few calls the formats layer makes on workers and their progress, in one place.
#pragma once

namespace XCore {
class IXWorker;
void WorkerSetPercent(IXWorker* worker, int percent);
void WorkerBeginSection(IXWorker* worker, int percent);
void WorkerBeginStepSection(IXWorker* worker);
void WorkerEndSection(IXWorker* worker);
void WorkerSetSteps(IXWorker* worker, int steps);
void WorkerStep(IXWorker* worker);

// A progress section that ends when it goes out of scope, also on a failure, so that the
// sections stay nested as they were begun.
class TXWorkerSection {
public:
  static constexpr int kOneStep = -1;
  // percent of the current section, or kOneStep: the next step of it.
  TXWorkerSection(IXWorker* worker, int percent);
  ~TXWorkerSection() { WorkerEndSection(FWorker); }
  TXWorkerSection(const TXWorkerSection&) = delete;
  TXWorkerSection& operator=(const TXWorkerSection&) = delete;

private:
  IXWorker* FWorker;
};
}  // namespace XCore
