/*
 * Turns the vendor server's dispatch events into pen reports in board units.
 * TstudyEventSink::Start enters a single-threaded apartment, creates the server and advises the
 * sink, after which events come in through Invoke. Invoke unpacks the arguments and calls the
 * device, which maps the coordinates and passes them to the engine's sink. The event sink
 * remembers the last point of a stroke, so that each further point also gives a segment. Teardown
 * must run on the thread that called Start, since it leaves that thread's apartment.
 */
#include "stylor/TstudyPenDevice.h"

#include <cmath>
#include <new>

#include "common/string_util.h"

namespace Stylor {

// Each setter works the scale out anew from both widths, so it is final only once both have run.
// With a source width of 6900 and no target yet it is 0; a target width of 8000 then makes it 8000
// / 6900, about 1.1594.
void PenScaleTransform::SetSource(double width, double height) {
  source_width_ = width;
  source_height_ = height;
  scale_ = target_width_ / (width - origin_x_);
}

void PenScaleTransform::SetTarget(double width, double height) {
  target_width_ = width;
  target_height_ = height;
  scale_ = width / (source_width_ - origin_x_);
}

void PenScaleTransform::Map(double x, double y, double* out_x, double* out_y) const {
  *out_x = (x - origin_x_) * scale_;
  *out_y = (y - origin_y_) * scale_;
}

namespace {

// The dispatch convention stores arguments last first.
const VARIANT* Arg(const DISPPARAMS* params, UINT index) {
  if (!params || !params->rgvarg || index >= params->cArgs) return nullptr;
  // With six arguments, index 0 reads rgvarg[5] and index 5 reads rgvarg[0].
  return &params->rgvarg[params->cArgs - 1 - index];
}

// A missing argument and a type not listed here, by-reference values included, both read as 0.
int IntArg(const DISPPARAMS* params, UINT index) {
  const VARIANT* v = Arg(params, index);
  if (!v) return 0;
  switch (v->vt) {
    case VT_I4: return v->lVal;
    case VT_INT: return v->intVal;
    case VT_I2: return v->iVal;
    case VT_UI1: return v->bVal;
    default: return 0;
  }
}

// Copies nothing: the string belongs to the argument block and must be used before Invoke returns.
BSTR StrArg(const DISPPARAMS* params, UINT index) {
  const VARIANT* v = Arg(params, index);
  return v && v->vt == VT_BSTR ? v->bstrVal : nullptr;
}

}  // namespace

TstudyEventSink::~TstudyEventSink() = default;

bool TstudyEventSink::Start() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread already in such an apartment, passes this test and needs its own
  // CoUninitialize as well. A thread already in the multithreaded apartment fails here.
  if (FAILED(hr)) return false;
  com_initialised_ = true;
  void* server = nullptr;
  // The failure returns from here on undo nothing themselves; server_, cookie_ and
  // com_initialised_ record how far Start got, and Teardown works back from them.
  if (FAILED(CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &server)))
    return false;
  server_ = static_cast<ITstudyPenServer*>(server);
  void* container = nullptr;
  if (FAILED(server_->QueryInterface(IID_IConnectionPointContainer, &container))) return false;
  IConnectionPoint* point = nullptr;
  hr = static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(DIID_TstudyPenEvents, &point);
  static_cast<IConnectionPointContainer*>(container)->Release();
  if (FAILED(hr) || !point) return false;
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
  point->Release();
  if (FAILED(hr)) return false;
  cookie_ = cookie;
  return server_->Start() >= 0;
}

// The order matters: the server is stopped, the connection is cut and the server released while
// the apartment still exists. Each field is cleared once handled, so a second call does nothing.
void TstudyEventSink::Teardown() {
  if (server_) {
    server_->Stop();
    if (cookie_ != 0) {
      void* container = nullptr;
      if (SUCCEEDED(server_->QueryInterface(IID_IConnectionPointContainer, &container))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(
                DIID_TstudyPenEvents, &point))) {
          // Needs the same cookie that Advise gave; it ends the server's hold on this sink.
          point->Unadvise(cookie_);
          point->Release();
        }
        static_cast<IConnectionPointContainer*>(container)->Release();
      }
      cookie_ = 0;
    }
    server_->Release();
    server_ = nullptr;
  }
  if (com_initialised_) {
    com_initialised_ = false;
    CoUninitialize();
  }
}

HRESULT TstudyEventSink::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) ||
      IsEqualGUID(iid, DIID_TstudyPenEvents)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TstudyEventSink::AddRef() { return ++refs_; }

ULONG TstudyEventSink::Release() {
  // The count is copied first because refs_ is gone after the delete.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Zero says there is no type information, so callers have to send events by their numeric ids.
HRESULT TstudyEventSink::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT TstudyEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT TstudyEventSink::GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT TstudyEventSink::Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                UINT*) {
  switch (id) {
    case kTstudyEventConnected: {
      // Teardown clears server_, and an event that was still queued can arrive after that.
      if (server_) server_->OpenDevice(StrArg(params, 0), 1);
      BSTR name = StrArg(params, 2);
      if (target_) target_->OnTstudyConnected(WideToAnsi(name ? name : L""));
      break;
    }
    case kTstudyEventDisconnected:
      if (target_) target_->OnTstudyDisconnected(std::string());
      break;
    case kTstudyEventPoint: {
      const int x = IntArg(params, 3);
      const int y = IntArg(params, 4);
      // Keeps the low 8 bits, so the pressure is between 0 and 255.
      const int pressure = IntArg(params, 5) & 0xff;
      if (target_) {
        target_->OnTstudyMove(x, y, pressure);
        // The pair -1, -1 stands for no previous point: the first point of a stroke gives a move
        // alone, the second a move and then a segment from the first.
        if (last_x_ != -1 || last_y_ != -1) target_->OnTstudySegment(last_x_, last_y_, x, y, pressure);
      }
      last_x_ = x;
      last_y_ = y;
      break;
    }
    case kTstudyEventUp:
      last_x_ = -1;
      last_y_ = -1;
      if (target_) target_->OnTstudyPenUp();
      break;
    case kTstudyEventDown:
      // Cleared on down as well as on up, so a stroke whose up never came is not joined to the
      // next one.
      last_x_ = -1;
      last_y_ = -1;
      if (target_) target_->OnTstudyPenDown();
      break;
    case kTstudyEventHover:
      if (target_) target_->OnTstudyHover(IntArg(params, 3), IntArg(params, 4));
      break;
    default:
      break;
  }
  if (params && params->rgvarg)
    for (UINT i = 0; i < params->cArgs; ++i)
      if (params->rgvarg[i].vt == VT_BSTR) {
        SysFreeString(params->rgvarg[i].bstrVal);
        params->rgvarg[i].bstrVal = nullptr;
      }
  return S_OK;
}

TstudyPenDevice::TstudyPenDevice(int mode, Stylor::Delegate* sink)
    : name_("tstudy_pen"), sink_(sink), mode_(mode) {
  transform_.SetSource(6900, 4800);
  transform_.SetTarget(8000, 5800);
  event_sink_ = new (std::nothrow) TstudyEventSink();
  if (event_sink_) event_sink_->SetTarget(this);
}

TstudyPenDevice::~TstudyPenDevice() {
  if (!event_sink_) return;
  // Cleared before Teardown so that events delivered during it, or still queued afterwards, find
  // no device to call. The last line drops only the device's own reference; the sink lives on
  // while others hold it.
  event_sink_->SetTarget(nullptr);
  event_sink_->Teardown();
  event_sink_->Release();
}

std::string TstudyPenDevice::GetName() { return name_; }

bool TstudyPenDevice::Start() { return event_sink_ && event_sink_->Start(); }

void TstudyPenDevice::MapPoint(int x, int y, int* out_x, int* out_y) const {
  double mx = x;
  double my = y;
  // Mode 1 shrinks both axes and shifts x. The two minus signs cancel, so x grows to the right:
  // 1000 gives 3483 + 845 = 4328, which the scale turns into 5017. Other modes are only scaled.
  if (mode_ == 1) {
    mx = 3483 - std::trunc(x * (-0.84575));
    my = std::trunc(y * 0.84575);
  }
  double bx = 0;
  double by = 0;
  transform_.Map(mx, my, &bx, &by);
  *out_x = static_cast<int>(std::trunc(bx));
  *out_y = static_cast<int>(std::trunc(by));
}

void TstudyPenDevice::OnTstudyPenDown() {
  if (sink_) sink_->OnPenDown();
}

void TstudyPenDevice::OnTstudyPenUp() {
  if (sink_) sink_->OnPenUp();
}

void TstudyPenDevice::OnTstudySegment(int x0, int y0, int x1, int y1, int pressure) {
  if (!sink_) return;
  int mx0, my0, mx1, my1;
  // Both ends take the same path as OnTstudyMove, so a segment starts exactly where the move
  // before it was reported.
  MapPoint(x0, y0, &mx0, &my0);
  MapPoint(x1, y1, &mx1, &my1);
  sink_->OnPenSegment(mx0, my0, mx1, my1, pressure);
}

void TstudyPenDevice::OnTstudyMove(int x, int y, int pressure) {
  if (!sink_) return;
  int mx, my;
  MapPoint(x, y, &mx, &my);
  sink_->OnPenMove(mx, my, pressure);
}

void TstudyPenDevice::OnTstudyHover(int x, int y) {
  if (!sink_) return;
  int mx, my;
  MapPoint(x, y, &mx, &my);
  sink_->OnPenHover(mx, my);
}

void TstudyPenDevice::OnTstudyConnected(std::string name) {
  name_ = name;
  SetConnected(true);
  if (sink_) sink_->OnDeviceConnected(name);
}

// The event brings no name, so the one stored at connection is reported.
void TstudyPenDevice::OnTstudyDisconnected(std::string) {
  SetConnected(false);
  if (sink_) sink_->OnDeviceDisconnected(name_);
}

}  // namespace Stylor
