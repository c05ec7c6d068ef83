// The tstudy pen server: an object of the component-object core with a
// connection point whose events run on the advising thread's apartment.
// The library registers its class with the core when it is loaded.
#pragma once

#include <cstdint>

#include <win32/com.h>

// The tstudy pen server.
extern "C" {
TVR_EXPORT extern const CLSID CLSID_TstudyPenServer;   // {1F3CCB46-9130-4FCD-9134-ABD4719B917F}
TVR_EXPORT extern const IID IID_ITstudyPenServer;      // {62054E91-F9D3-4739-8721-E43FBB2DD881}
TVR_EXPORT extern const IID DIID_TstudyPenEvents;      // {00FA2A83-9F43-4BE3-89A2-B7527ACA676C}
TVR_EXPORT extern const GUID LIBID_TstudyPen;          // {30A4CE12-F26A-4F00-ADBC-5CFD5DA4ED4D}, 1.3
}

struct ITstudyPenServer : IUnknown {
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT OpenDevice(BSTR device_id, int32_t value) = 0;

 protected:
  ~ITstudyPenServer() = default;
};

// Dispatch ids of the server's events. Each event's first argument is the
// device id string; string arguments belong to the sink, which frees them.
enum : DISPID {
  kTstudyEventConnected = 1,     // (id, int, name)
  kTstudyEventDisconnected = 2,  // (id)
  kTstudyEventPoint = 3,         // (id, int, text, x, y, pressure)
  kTstudyEventUp = 4,            // (id)
  kTstudyEventDown = 11,         // (id)
  kTstudyEventHover = 23,        // (id, int, text, x, y)
};
