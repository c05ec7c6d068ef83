// A one-on-one lesson for the classroom library's benchmarks: the stand-in
// with its zone server and the SDK pointed at it, the room reply of a lesson
// under way, the enter record, and plain members of the zone protocol.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Aulix.h"
#include "bench/bench_devserver.h"
#include "common/zone/ZoneWrapper.h"
#include "kavmo/zone_wire.h"

namespace bench {

// Starts the stand-in in a folder of this name and points the SDK and the
// data root at it; false (and a line on stderr) when it did not start.
inline bool StartLessonServer(DevServer& server, const char* name, const char* data_dir) {
  if (!server.MakeDir(name) || !server.Start(data_dir) || !server.zone_port) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    server.Stop();
    return false;
  }
  setenv("KESTRIN_DATA_ROOT", server.dir.c_str(), 1);
  Kavmo::SdkSettings settings;
  settings.zone_port = server.zone_port;
  settings.track_url = server.BaseUrl() + "/tracking";
  settings.record_dir = server.dir + "/record";
  Kavmo::SetSdkSettings(settings);
  return true;
}

// The room reply of a lesson that began a minute ago, without a break.
inline std::string LessonRoom(int64_t now) {
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"time_stamp\":%lld,\"data\":{\"rtc_info\":\"rtc\",\"roomid\":880001,\"tid\":5001,\"uid\":100234,"
                "\"course_id\":\"C20240001\",\"course_grade\":4,\"student_type\":1,\"start_time\":%lld,"
                "\"end_time\":%lld,\"rest_start_time\":0,\"rest_end_time\":0,\"rest_time\":0}}",
                static_cast<long long>(now), static_cast<long long>(now - 60), static_cast<long long>(now + 1740));
  return text;
}

inline ClassroomEnterParams LessonParams(const DevServer& server, ZoneWrapper* zone) {
  ClassroomEnterParams params;
  params.nick_name = "小明";
  params.course_id = "C20240001";
  params.api_base_url = server.BaseUrl();
  params.bi_url = server.BaseUrl() + "/event";
  params.zone = zone;
  return params;
}

// A plain connection of the zone protocol joined to the lesson's room; the
// socket, or -1.
inline int JoinLessonRoom(int port, int uid, int role, const char* nick) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string join = kavmo_wire::Writer(kavmo_wire::kJoin)
                               .I32(uid)
                               .U8(static_cast<uint8_t>(role))
                               .U8(0)
                               .Str("880001")
                               .Str("C20240001")
                               .Str("")
                               .Str(nick)
                               .Done();
  if (send(fd, join.data(), join.size(), 0) != static_cast<ssize_t>(join.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// Hands every frame a member's connection receives to `frame` (type, body)
// until the connection ends.
template <class Frame>
void ReadLessonFrames(int fd, Frame frame) {
  std::string in;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    in.append(buffer, static_cast<size_t>(n));
    uint8_t type;
    std::string body;
    while (kavmo_wire::NextFrame(&in, &type, &body) == 1) frame(type, body);
  }
}

}  // namespace bench
