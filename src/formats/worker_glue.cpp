/*
 * Forwards the formats layer's progress calls to a worker's progress object and does nothing when
 * the worker or its progress is null. Values are kept in range: percentages are clamped to 0–100
 * and step counts are at least 1.
 */
#include "formats/worker_glue.h"

#include <algorithm>

#include "core/workers.h"

namespace XCore {

namespace {
IXProgress* ProgressOf(IXWorker* worker) { return worker ? worker->GetProgress() : nullptr; }
}  // namespace

void WorkerSetPercent(IXWorker* worker, int percent) {
  if (IXProgress* p = ProgressOf(worker)) p->SetPercent(static_cast<uint8_t>(std::clamp(percent, 0, 100)));
}

void WorkerBeginSection(IXWorker* worker, int percent) {
  if (IXProgress* p = ProgressOf(worker)) p->BeginSection(static_cast<uint8_t>(std::clamp(percent, 0, 100)));
}

void WorkerBeginStepSection(IXWorker* worker) {
  if (IXProgress* p = ProgressOf(worker)) p->BeginStepSection();
}

void WorkerEndSection(IXWorker* worker) {
  if (IXProgress* p = ProgressOf(worker)) p->EndSection();
}

void WorkerSetSteps(IXWorker* worker, int steps) {
  // A zero or negative count becomes 1, so a group with no items still has one step to fill.
  if (IXProgress* p = ProgressOf(worker)) p->SetSteps(static_cast<uint32_t>(std::max(steps, 1)));
}

void WorkerStep(IXWorker* worker) {
  if (IXProgress* p = ProgressOf(worker)) p->Step();
}

// kOneStep begins a section covering the next step; any other value begins a section of that many
// percent.
TXWorkerSection::TXWorkerSection(IXWorker* worker, int percent) : FWorker(worker) {
  if (percent == kOneStep)
    WorkerBeginStepSection(worker);
  else
    WorkerBeginSection(worker, percent);
}

}  // namespace XCore
