// The public face of the native file layer's planned faults.

#include "tqa/iofaults.h"

#include "platform/crashmodel.h"
#include "platform/dirs.h"
#include "platform/faults.h"

#include <utility>

namespace tqa {

// Passes fault plans, call observers and hit queries through to the platform layer and keeps no
// state of its own. A plan is translated field by field: a fault kind without a case of its own
// becomes Error, and each lacking ability is carried over as its own bit.
void SetIoFaultPlan(const SIoFaultPlan& plan) {
  platform::FaultPlan p;
  p.calls = plan.calls;
  p.nth = plan.nth;
  p.kind = plan.fault == EIoFault::Kill       ? platform::FaultKind::Kill
           : plan.fault == EIoFault::DiskFull ? platform::FaultKind::ShortThenFull
           : plan.fault == EIoFault::Dying    ? platform::FaultKind::Dying
           : plan.fault == EIoFault::Stop     ? platform::FaultKind::Stop
                                              : platform::FaultKind::Error;
  p.capacity = plan.capacity;
  p.lacks = (plan.lacks & kIoNoLinks ? platform::kLackLinks : 0u) | (plan.lacks & kIoNoModes ? platform::kLackModes : 0u) |
            (plan.lacks & kIoNoSameSizeCut ? platform::kLackSameSizeCut : 0u);
  if (!plan.folder.empty()) {
    // Files are matched by their full path, so the folder is made full the same way.
    p.pathPrefix = platform::FullPath(plan.folder);
    // Without the closing slash the prefix /a/b would also match files under /a/bc.
    if (p.pathPrefix.empty() || p.pathPrefix.back() != '/') p.pathPrefix += '/';
  }
  platform::SetFaultPlan(p);
}

void ClearIoFaultPlan() { platform::ClearFaultPlan(); }

void SetIoCallObserver(std::function<void(EIoCall call, const std::string& path)> observer) {
  // An empty function is handed on as empty, since the wrapping lambda would count as set and
  // throw when called.
  if (!observer) return platform::SetCallObserver({});
  platform::SetCallObserver([observer = std::move(observer)](platform::FaultCall call, const std::string& path) {
    // The cast holds only while both enums number their calls alike.
    observer(static_cast<EIoCall>(call), path);
  });
}

uint64_t IoFaultCalls() { return platform::FaultCallCount(); }

bool IoFaultStruck() { return platform::FaultHit(); }

}  // namespace tqa
