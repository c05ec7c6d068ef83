// File names made from outside text (addresses and ids from the service or
// a peer). Such a name is only ever one plain component, so it cannot lead
// out of the folder it is put in.
#pragma once

#include <string>

// The last path segment of `url_or_id`, without query or fragment, when it
// is one plain component; "" when it is empty, "." or "..", holds a
// separator, a NUL or a drive letter, or the address has no path.
std::string PlainFileName(const std::string& url_or_id);

// The first 8 hex digits of the MD5 of `url`.
std::string UrlDigest8(const std::string& url);

// A file name for what `url` names: its plain name, or the digest when it
// has none. With `distinct`, the digest and "_" go before the plain name,
// so two addresses that end alike ("a/1.png", "b/1.png") get two files.
std::string FileNameFromUrl(const std::string& url, bool distinct = false);
