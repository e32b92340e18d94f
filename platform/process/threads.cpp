// CreateThread and CloseHandle: threads for work that would block the loop (a name look-up).
//
// The thread runs at once with the default stack; its handle only keeps it
// joinable until CloseHandle, which lets it run on to its end on its own. A
// thread still running at process exit ends with the process, as on Windows.
#include <system_error>
#include <thread>

#include "internal.h"
#include "process/kernel_object.h"

namespace layer {
namespace {

struct ThreadObject : KernelObject {
  ~ThreadObject() override {
    if (thread.joinable()) thread.detach();
  }
  std::thread thread;
};

}  // namespace
}  // namespace layer

namespace w32 {

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
  if (!start || flags != 0) return nullptr;
  auto* object = new layer::ThreadObject;
  try {
    object->thread = std::thread([start, parameter] { start(parameter); });
  } catch (const std::system_error&) {
    delete object;  // no thread to be had: the caller sees the failure
    return nullptr;
  }
  if (threadId) *threadId = 0;
  return static_cast<layer::KernelObject*>(object);
}

BOOL CloseHandle(HANDLE handle) {
  auto* object = static_cast<layer::KernelObject*>(handle);
  if (!object) return FALSE;
  delete object;
  return TRUE;
}

}  // namespace w32
