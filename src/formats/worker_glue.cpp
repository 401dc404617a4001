#include "formats/worker_glue.h"

namespace XCore {
void WorkerSetPercent(IXWorker*, int) {}
void WorkerBeginSection(IXWorker*, int) {}
void WorkerEndSection(IXWorker*) {}
void WorkerSetSteps(IXWorker*, int) {}
void WorkerStep(IXWorker*) {}
}  // namespace XCore
