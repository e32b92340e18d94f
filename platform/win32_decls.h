// For the layer's own files: every declaration of win32.h, kept inside namespace
// w32 so that POSIX and Qt headers included after it do not collide with it.
#pragma once
#include "decl/base.h"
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
#include "decl/winsock.h"
