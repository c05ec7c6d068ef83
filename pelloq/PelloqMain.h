// The whole run of pelloq, started by an outside host that shares the block
// "tavrin_share_memory" with it. Always returns 0.
#pragma once

namespace Kavmo {

int PelloqMain();

}  // namespace Kavmo
