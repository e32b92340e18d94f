// CreateEventA, SetEvent, RegisterWaitForSingleObject and UnregisterWait: auto-reset events whose waits
// call back on the loop's thread.
//
// SetEvent may come from any thread. A signal with a wait registered is consumed by one wait (in turn,
// as Windows gives it to one waiter) and its callback queued to the loop; with none it stays until a wait
// is registered. The callback checks that its wait is still registered when it runs, so that nothing
// calls back after UnregisterWait returns on the loop's thread.
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "internal.h"
#include "process/kernel_object.h"

namespace layer {
namespace {

struct EventObject;

struct WaitObject {
  EventObject* event;
  WAITORTIMERCALLBACK callback;
  PVOID context;
  bool registered = true;
};

std::mutex eventsMutex;

struct EventObject : KernelObject {
  ~EventObject() override;
  bool signalled = false;
  size_t next = 0;
  std::vector<std::shared_ptr<WaitObject>> waits;
};

void Run(const std::shared_ptr<WaitObject>& wait) {
  WAITORTIMERCALLBACK callback;
  PVOID context;
  {
    std::lock_guard<std::mutex> lock(eventsMutex);
    if (!wait->registered) return;
    callback = wait->callback;
    context = wait->context;
  }
  callback(context, FALSE);
}

// With eventsMutex held.
void Deliver(EventObject* event) {
  if (!event->signalled || event->waits.empty()) return;
  event->signalled = false;
  std::shared_ptr<WaitObject> wait = event->waits[event->next++ % event->waits.size()];
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [wait] { Run(wait); }, Qt::QueuedConnection);
}

EventObject::~EventObject() {
  std::lock_guard<std::mutex> lock(eventsMutex);
  for (auto& wait : waits) wait->event = nullptr;
}

EventObject* EventFromHandle(HANDLE handle) { return dynamic_cast<EventObject*>(static_cast<KernelObject*>(handle)); }

}  // namespace
}  // namespace layer

namespace w32 {

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (manualReset || name) return nullptr;
  auto* event = new layer::EventObject;
  event->signalled = initialState != FALSE;
  return static_cast<layer::KernelObject*>(event);
}

BOOL SetEvent(HANDLE handle) {
  layer::EventObject* event = layer::EventFromHandle(handle);
  if (!event) return FALSE;
  std::lock_guard<std::mutex> lock(layer::eventsMutex);
  event->signalled = true;
  layer::Deliver(event);
  return TRUE;
}

BOOL RegisterWaitForSingleObject(PHANDLE newWait, HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                                 ULONG milliseconds, ULONG flags) {
  layer::EventObject* event = layer::EventFromHandle(object);
  if (!newWait || !event || !callback || milliseconds != INFINITE || flags != WT_EXECUTEDEFAULT) return FALSE;
  auto wait = std::make_shared<layer::WaitObject>(layer::WaitObject{event, callback, context});
  std::lock_guard<std::mutex> lock(layer::eventsMutex);
  event->waits.push_back(wait);
  *newWait = wait.get();
  layer::Deliver(event);
  return TRUE;
}

BOOL UnregisterWait(HANDLE waitHandle) {
  std::lock_guard<std::mutex> lock(layer::eventsMutex);
  auto* wait = static_cast<layer::WaitObject*>(waitHandle);
  if (!wait || !wait->registered) return FALSE;
  wait->registered = false;
  if (wait->event) {
    auto& waits = wait->event->waits;
    waits.erase(std::remove_if(waits.begin(), waits.end(), [wait](const auto& w) { return w.get() == wait; }),
                waits.end());
  }
  return TRUE;
}

}  // namespace w32
