// SHGetFolderPathA: the user's local application data as the XDG state folder.
#include "internal.h"
#include "process/user_folders.h"

namespace w32 {

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE token, DWORD, LPSTR path) {
  if (!path || token) return E_FAIL;
  path[0] = '\0';
  if ((folder & ~CSIDL_FLAG_CREATE) != CSIDL_LOCAL_APPDATA) return E_FAIL;
  std::string state = layer::StateFolder();
  if ((folder & CSIDL_FLAG_CREATE) && !layer::MakeFolders(state)) return E_FAIL;
  if (state.size() >= MAX_PATH) return E_FAIL;
  layer::CopyAnsi(path, MAX_PATH, state);
  return S_OK;
}

}  // namespace w32
