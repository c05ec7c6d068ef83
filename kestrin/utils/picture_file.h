// Picture files the review windows hand to the picture viewer: a note or
// answer picture turned as the student turned it, saved as BMP.
#pragma once

#include <gdi/gdiplus.h>

#include <string>

// The picture of `source` turned by `rotation` quarter turns clockwise
// (1 to 3; anything else leaves it), drawn on white at its own resolution
// and saved as BMP under a new unique name in `folder` starting with
// `stem`. The new file's path, or "" when the source does not decode or
// nothing could be written. The caller removes the file.
std::string SaveTurnedBmp(const std::string& source, int rotation, const std::string& folder,
                          const std::string& stem);

// The same into `path` (replaced); false when nothing was written.
bool SaveTurnedBmpAs(const std::string& source, int rotation, const std::string& path);
