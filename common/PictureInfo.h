// Picture readers of the chat: the size of a JPEG or PNG file chosen by
// its name's ending, and a whole picture file with its type told by its
// first bytes. What they print goes to the standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture file read whole. type: 0 none, 1 JPEG, 2 BMP, 3 PNG, 4 GIF.
struct PictureInfo {
  std::string path;
  std::vector<uint8_t> data;
  int type = 0;
  int width = 0;
  int height = 0;
};

// Only names ending in "jpg" or "png" (case as written) are read; both
// stay 0 without a size.
void GetPicWidthHeight(const std::string& path, int& width, int& height);
// 0 when the size was read, -1 otherwise. Only baseline files (SOF0) have
// a size; a segment length below 2 is a format error.
int GetJPEGWidthHeight(const std::string& path, int& width, int& height);
// The IHDR fields at offset 16, whatever the signature; -1 when the file
// cannot be opened or is too short for them.
int GetPNGWidthHeight(const std::string& path, int& width, int& height);
// True when the file was read (whatever its type); false for a missing or
// empty file, with nothing else set.
bool GetPictureInfo(PictureInfo* info, const std::string& path);
