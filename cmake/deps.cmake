# The Debian libraries the system calls, as imported targets with one name
# each, so every folder links them the same way.
pkg_check_modules(GLOG REQUIRED IMPORTED_TARGET libglog)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# The picture decoders: libpng, libjpeg-turbo's libjpeg interface, giflib.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(GIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(WEBSOCKETS REQUIRED IMPORTED_TARGET libwebsockets)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext xtst)
# The voice recorder's MP3 encoder, which also makes the stand-in's and the
# tests' MP3 files; the audio player's MP3 decoding, tempo change and output.
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)

# libyuv ships no pkg-config file.
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(yuv_lib INTERFACE)
target_link_libraries(yuv_lib INTERFACE ${YUV_LIBRARY})

# Header-only: stb (/usr/include/stb), cpp-httplib, RapidJSON.
add_library(stb_headers INTERFACE)
target_include_directories(stb_headers INTERFACE /usr/include/stb)

# The reference parser of the XML benchmark; nothing else links it.
if(KESTRIN_BENCH)
  pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
endif()
