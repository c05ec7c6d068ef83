// Process-message arguments as GLib variants, the payload of WebKit user
// messages between the browser process and the web processes.
#pragma once

#include <glib.h>

#include "cef/cef_values.h"

namespace cef_internal {

// A floating variant of type "av".
GVariant* ListToVariant(CefRefPtr<CefListValue> list);
// Fills the list from an "av" made by ListToVariant; false on any other
// shape (the list keeps what was read up to there).
bool VariantToList(GVariant* variant, CefRefPtr<CefListValue> list);

}  // namespace cef_internal
