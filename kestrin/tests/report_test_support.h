// Moved beside the other test helpers; the classroom library's tests use it too.
#pragma once

#include "testing/report_test_support.h"
