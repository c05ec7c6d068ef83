// The layer's Win32-style interface: include this where the code would
// include the Windows header.
#pragma once

#include <win32/types.h>
#include <win32/sync.h>
#include <win32/process.h>
#include <win32/filemap.h>
#include <win32/profile.h>
#include <win32/shell.h>
#include <win32/wintime.h>
#include <win32/sysinfo.h>
#include <win32/window.h>
#include <win32/message.h>
#include <win32/surface.h>
#include <win32/display.h>
#include <win32/cursor.h>
#include <win32/text.h>
#include <win32/debug.h>
#include <win32/ime.h>
#include <win32/console.h>
#include <win32/clipboard.h>
