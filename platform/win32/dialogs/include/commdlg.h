// The layer's common dialogs: include this where the code would include
// the Windows header of the same name.
#pragma once

#include <win32/commdlg.h>
