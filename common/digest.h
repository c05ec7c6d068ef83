#pragma once

#include <cstddef>
#include <string>

// 32 lower-case hex digits of the MD5 of the bytes; "" on failure.
std::string Md5Hex(const void* data, size_t size);
