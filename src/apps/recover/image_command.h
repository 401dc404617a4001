// quorvin-recover image: saves a card (or one of its partitions) into an image file, through bad
// sectors, with a rescue map beside it from which an interrupted copy continues.
#pragma once

#include "apps/recover/options.h"
#include "apps/recover/progress_display.h"

namespace XRecover {

int RunImage(const TOptions& options, TProgressDisplay& progress);

}  // namespace XRecover
