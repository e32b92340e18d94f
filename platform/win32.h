// The one header through which the program reaches its platform: the real
// interfaces on Windows, our own layer's declarations elsewhere.
#pragma once

#ifdef _WIN32
// The chain parameters with the strong-signature request (windows.h brings in wincrypt.h).
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
// Winsock 2 before windows.h, which would otherwise bring in the old socket header.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <iphlpapi.h>
#include <winhttp.h>
#include <bcrypt.h>
#include <mmsystem.h>
#include <commdlg.h>
#include <wincrypt.h>
#include <fcntl.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
#ifndef TLS_PARAMS_OPTIONAL
#include "decl/sch_credentials.h"
#endif
#include <io.h>
#include <sys/stat.h>
#define PATH_SEPARATOR_CHAR '\\'
// A text-mode write puts a CR before every LF.
#define TEXT_MODE_ADDS_CR 1
#define ANSI_REGISTERED_SIGN "\xAE"  // Windows-1252
#include <cstring>
#include "windows/unwritable_path.h"
#else
#include "decl/base.h"
#include "decl/bcrypt.h"
#include "decl/commdlg.h"
#include "decl/crt.h"
#include "decl/crypt.h"
#include "decl/fileapi.h"
#include "decl/gdi.h"
#include "decl/nls.h"
#include "decl/iphlpapi.h"
#include "decl/process.h"
#include "decl/registry.h"
#include "decl/security.h"
#include "decl/shell.h"
#include "decl/sound.h"
#include "decl/user.h"
#include "decl/virtual_store.h"
#include "decl/winhttp.h"
#include "decl/winsock.h"
using namespace w32;
#define PATH_SEPARATOR_CHAR '/'
#define ANSI_REGISTERED_SIGN "\xC2\xAE"  // UTF-8
#endif

// The program's entry, called by the platform.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
