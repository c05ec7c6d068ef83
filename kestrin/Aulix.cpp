// The classroom library's base holds no state; the program exports its
// special members for the library's objects.
#include "common/Aulix.h"

Aulix::Aulix() = default;
Aulix::Aulix(const Aulix&) = default;
Aulix& Aulix::operator=(const Aulix&) = default;
Aulix::~Aulix() = default;
