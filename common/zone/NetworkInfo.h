// One side's network report, as sent with classroom message 114: the own
// record is filled from the machine and the zone's quality reports, the
// teacher's from the teacher's 114. Both classrooms use this one record.
#pragma once

#include <cstdint>
#include <string>

struct NetworkInfo {
  uint32_t tick = 0;     // GetTickCount when a copy is taken to be sent
  int32_t net_type = 0;  // 2 Wi-Fi, 4 other
  int32_t app_id = 0;    // 0 in the own record
  std::string client_version;
  int32_t signal_strength = 0;  // Wi-Fi quality 0-100; 100 when not on Wi-Fi
  int32_t quality = 1;          // 1 good, 0 poor; sent as netSpeed
  int32_t loss = 0;
  int32_t rtt = 0;
  std::string os_name;
  std::string dev_name;
};
