// Between the clipboard store and the X selection worker. Not a public
// header.
#pragma once

#include <win32/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct IDataObject;

namespace win32_detail {

HGLOBAL BlockFromBytes(const void* data, size_t size);
std::vector<uint8_t> BytesOfBlock(HGLOBAL block);

// Pictures between the clipboard's DIB and the PNG that X clients trade.
bool DibToRgba(const std::vector<uint8_t>& dib, int* width, int* height, std::vector<uint8_t>* rgba);
std::vector<uint8_t> RgbaToDib(int width, int height, const uint8_t* rgba);
std::vector<uint8_t> DibToPng(const std::vector<uint8_t>& dib);
std::vector<uint8_t> PngToDib(const std::vector<uint8_t>& png);

// The X selection worker: a connection and thread of its own that serves
// what the program offers and reads what others offer, so a paste never
// waits on the windows' event loops. Each call opens the worker on
// $DISPLAY when needed; false when there is no X server or no answer
// within a second.
//
// Takes the CLIPBOARD selection with text (UTF-8) and/or a PNG. Returns the
// selection generation after taking it, 0 on failure.
unsigned OfferSelection(bool has_text, const std::string& text, const std::vector<uint8_t>& png);
// Counts every change of hands of CLIPBOARD the worker saw.
unsigned SelectionGeneration();
bool ReadSelection(const char* target, std::vector<uint8_t>* out);
bool ReadSelectionOf(const char* selection, const char* target, std::vector<uint8_t>* out);
bool SelectionTargets(std::vector<std::string>* out);
void ShutdownSelectionWorker();

// A drop on a window's registered target, on the calling thread; true when
// the target took it.
bool DeliverDrop(HWND hwnd, POINT screen, IDataObject* data);

}  // namespace win32_detail
