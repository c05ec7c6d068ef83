// The tstudy pen, through its vendor's component server. Its events arrive
// on the thread that created the engine's devices (the UI thread), posted to
// that thread's apartment and run by its message loop, so nothing here is
// locked.
#pragma once

#include <atomic>
#include <string>

#include "pens/tstudy_com.h"
#include "stylor/PenDevice.h"
#include "stylor/Stylor.h"

namespace Stylor {

// How the event sink reports to its device.
class TstudyPenListener {
 public:
  virtual void OnTstudyPenDown() = 0;
  virtual void OnTstudyPenUp() = 0;
  virtual void OnTstudySegment(int x0, int y0, int x1, int y1, int pressure) = 0;
  virtual void OnTstudyMove(int x, int y, int pressure) = 0;
  virtual void OnTstudyHover(int x, int y) = 0;
  virtual void OnTstudyConnected(std::string name) = 0;
  virtual void OnTstudyDisconnected(std::string name) = 0;

 protected:
  ~TstudyPenListener() = default;
};

// Scales device units to board units; one scale, taken from the widths,
// serves both axes.
class PenScaleTransform {
 public:
  void SetSource(double width, double height);
  void SetTarget(double width, double height);
  void Map(double x, double y, double* out_x, double* out_y) const;

 private:
  double source_width_ = 0;
  double source_height_ = 0;
  double target_width_ = 0;
  double target_height_ = 0;
  double scale_ = 1;
  double origin_x_ = 0;
  double origin_y_ = 0;
};

// Receives the server's dispatch events. Reference counted: the server's
// connection and queued events keep it alive past its device.
class TstudyEventSink final : public IDispatch {
 public:
  TstudyEventSink() = default;

  bool Start();
  // Stops and releases the server and leaves the apartment.
  void Teardown();
  void SetTarget(TstudyPenListener* target) { target_ = target; }

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error) override;

 private:
  ~TstudyEventSink();

  std::atomic<ULONG> refs_{1};
  DWORD cookie_ = 0;  // 0: not advised
  ITstudyPenServer* server_ = nullptr;
  TstudyPenListener* target_ = nullptr;
  int last_x_ = -1;
  int last_y_ = -1;
  bool com_initialised_ = false;
};

class TstudyPenDevice : public PenDevice, public TstudyPenListener {
 public:
  TstudyPenDevice(int mode, Stylor::Delegate* sink);
  ~TstudyPenDevice() override;

  std::string GetName() override;
  bool Start() override;

 private:
  void OnTstudyPenDown() override;
  void OnTstudyPenUp() override;
  void OnTstudySegment(int x0, int y0, int x1, int y1, int pressure) override;
  void OnTstudyMove(int x, int y, int pressure) override;
  void OnTstudyHover(int x, int y) override;
  void OnTstudyConnected(std::string name) override;
  void OnTstudyDisconnected(std::string name) override;

  void MapPoint(int x, int y, int* out_x, int* out_y) const;

  std::string name_;
  TstudyEventSink* event_sink_ = nullptr;
  Stylor::Delegate* sink_ = nullptr;
  int mode_ = 0;
  PenScaleTransform transform_;
};

}  // namespace Stylor
