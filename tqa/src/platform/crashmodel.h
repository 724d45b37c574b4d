#pragma once
// An observer of the calls a fault plan counts, for the tests' model of a power cut: it is
// told of each call (its kind and the path it is made on) before the call is made, and
// looks at the files then. A file written without a name (one made nameless beside its
// target) is named by its folder, with a '/' at the end, as a sync of that folder is.
// Nothing is observed unless a plan is set (faults.h) and an observer too.

#include <functional>
#include <string>

#include "platform/faults.h"

namespace tqa::platform {

using CallObserver = std::function<void(FaultCall call, const std::string& path)>;

// The observer, empty for none; it must not call into the file layer that it observes.
void SetCallObserver(CallObserver observer);

namespace detail {
// From the fault check, under its lock: the observer told of the call, if there is one.
void ObserveCall(FaultCall call, const std::string& path);
}  // namespace detail

}  // namespace tqa::platform
