// The few calls the formats layer makes on workers and their progress, in one place.
#pragma once

namespace XCore {
class IXWorker;
void WorkerSetPercent(IXWorker* worker, int percent);
void WorkerBeginSection(IXWorker* worker, int percent);
void WorkerEndSection(IXWorker* worker);
void WorkerSetSteps(IXWorker* worker, int steps);
void WorkerStep(IXWorker* worker);
}  // namespace XCore
