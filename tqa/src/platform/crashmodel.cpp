// The observer of the calls a fault plan counts.

#include "platform/crashmodel.h"

#include <mutex>
#include <utility>

namespace tqa::platform {
namespace {

struct ObserverState {
  std::mutex lock;
  CallObserver observer;
};

ObserverState& Observer() {
  static ObserverState state;
  return state;
}

}  // namespace

void SetCallObserver(CallObserver observer) {
  ObserverState& s = Observer();
  std::lock_guard<std::mutex> guard(s.lock);
  s.observer = std::move(observer);
}

namespace detail {

void ObserveCall(FaultCall call, const std::string& path) {
  ObserverState& s = Observer();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.observer) s.observer(call, path);
}

}  // namespace detail
}  // namespace tqa::platform
