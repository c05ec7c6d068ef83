#pragma once

#include "cef/cef_base.h"

// Every browser shares the global context.
class CefRequestContext : public CefBase {};
