// Entry of pelloq: no arguments are read; the run is in PelloqMain.
#include "PelloqMain.h"

int main() { return Kavmo::PelloqMain(); }
