// NotifyAddrChange and CancelIPChangeNotify: one-shot waits for the next change the watch sees.
//
// Overlapped form only, on the loop's thread. The change may be of an address, a link or a route (a
// wider set than Windows' IPv4 addresses): a caller re-reads what it needs when woken.
#include "internal.h"
#include "iphlpapi/change_watch.h"

namespace w32 {

DWORD NotifyAddrChange(PHANDLE handle, LPOVERLAPPED overlapped) {
  if (!handle || !overlapped || !overlapped->hEvent) return ERROR_INVALID_PARAMETER;
  layer::ChangeWatch& watch = layer::ChangeWatch::Get();
  overlapped->Internal = ERROR_IO_PENDING;
  watch.Add(overlapped);
  *handle = &watch;
  return ERROR_IO_PENDING;
}

BOOL CancelIPChangeNotify(LPOVERLAPPED overlapped) {
  layer::ChangeWatch* watch = layer::ChangeWatch::Existing();
  return watch && overlapped && watch->Remove(overlapped) ? TRUE : FALSE;
}

}  // namespace w32
