// The UI kit: include this where the code would include the kit's header.
#pragma once

#include "duilib/UIDefine.h"
#include "duilib/UIManager.h"
#include "duilib/UIControl.h"
#include "duilib/UIControls.h"
#include "duilib/UIBase.h"
#include "duilib/UIList.h"
#include "duilib/UIShadow.h"
#include "duilib/UIMenu.h"
