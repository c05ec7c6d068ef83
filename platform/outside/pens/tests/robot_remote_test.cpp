// The robot pen driven from another process through the FIFO its setting
// names: the commands written there reach the callback as the hardware's
// status and reports; what is not a command is skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pens/RobotUsbWrapper.h"
#include "pens/RobotVirtualPen.h"
#include "testing/temp_data_root.h"

namespace {

class Recorder : public IRobotCallback {
 public:
  void OnStatusChange(int status, int) override { Add("status " + std::to_string(status)); }
  void OnRawReport(const uint8_t* r) override {
    Add("report " + std::to_string(r[0]) + " " + std::to_string(r[1] | (r[2] << 8)) + " " +
        std::to_string(r[3] | (r[4] << 8)));
  }
  void OnProcessedPoint(float, float, float, float, int) override {}
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  bool WaitFor(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Seen().size() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Seen().size() >= count;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(RobotRemoteTest, CommandsWrittenToTheFifoDriveThePen) {
  testing_support::TempDataRoot root;
  const std::string fifo = root.path() + "/pen";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("ROBOT_VIRTUAL_PEN_FIFO", fifo.c_str(), 1);
  RobotVirtualPen_Reset();
  IRobotInstance* instance = GetInstance();
  ASSERT_NE(instance, nullptr);
  Recorder recorder;
  instance->RegisterCallback(0, &recorder);

  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Split across writes: a command is read whole at its line feed.
  const std::string plug = "plug RP-1 7 16000 11600\ndown 100 2";
  const std::string rest = "00\nnonsense 1 2\nmove 300 400\nhover x\nup 301 401\n";
  ASSERT_EQ(write(fd, plug.data(), plug.size()), static_cast<ssize_t>(plug.size()));
  ASSERT_TRUE(recorder.WaitFor(1));
  // Plugged: the device opens and its reports flow.
  ASSERT_EQ(instance->Open(), 0);
  ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(fd);
  ASSERT_TRUE(recorder.WaitFor(4));
  ASSERT_EQ(RobotVirtualPen_WaitIdle(5000), 1);
  EXPECT_EQ(recorder.Seen(), (std::vector<std::string>{"status 0", "report 17 100 200", "report 17 300 400",
                                                        "report 16 301 401"}));
  EXPECT_EQ(instance->GetRawWidth(), 16000);
  instance->Close();
  DestroyInstance();
  RobotVirtualPen_Reset();
}

}  // namespace
