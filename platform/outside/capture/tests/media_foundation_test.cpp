/*
 * Drives the Media Foundation style capture interface with virtual cameras behind it. A reader
 * test installs a camera through SetSourceProvider, finds it as a device source, opens a source
 * reader in asynchronous mode and asks for samples one at a time. The result of a request arrives
 * later in Callback::OnReadSample, so the tests wait for its recorded statuses. The reader must be
 * released before MFShutdown and before the callback goes away; ReaderTest keeps that order. The
 * last two tests use the functions without a reader.
 */
#include "mf/mfapi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "capture_test_support.h"

using namespace mf;
using capture::FrameFormat;
using capture::PixelFormat;
using capture_test::Camera;
using capture_test::WaitFor;

namespace {

// Records what each delivery brought. The object is a member of the fixture, so Release only
// counts and never deletes; the count starts at 1 for the fixture itself.
class Callback : public IMFSourceReaderCallback {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!IsEqualGUID(riid, IID_IMFSourceReaderCallback) && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IMFSourceReaderCallback*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnReadSample(HRESULT status, DWORD, DWORD, LONGLONG, IMFSample* sample) override {
    std::lock_guard<std::mutex> lock(mutex);
    statuses.push_back(status);
    if (sample) {
      IMFMediaBuffer* buffer = nullptr;
      sample->GetBufferByIndex(0, &buffer);
      IMF2DBuffer* b2 = nullptr;
      if (SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(&b2)))) {
        BYTE* scan0 = nullptr;
        b2->Lock2D(&scan0, &pitch);
        BYTE* base = nullptr;
        buffer->Lock(&base, nullptr, &length);
        // For a bottom-up picture Lock2D gives the top row, which lies last in memory, and a
        // negative pitch, while Lock gives the start of the memory. The difference tells where the
        // top row sits.
        top_row_offset = scan0 - base;
        buffer->Unlock();
        b2->Unlock2D();
        b2->Release();
      } else {
        BYTE* base = nullptr;
        buffer->Lock(&base, nullptr, &length);
        pitch = 0;
        buffer->Unlock();
      }
      buffer->Release();
    }
    return S_OK;
  }
  HRESULT OnFlush(DWORD) override { return S_OK; }
  HRESULT OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }
  // Taking the mutex also makes pitch, length and top_row_offset of the counted delivery visible
  // to the test thread.
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return statuses.size();
  }
  std::atomic<ULONG> refs{1};
  std::mutex mutex;
  std::vector<HRESULT> statuses;
  LONG pitch = 0;
  DWORD length = 0;
  ptrdiff_t top_row_offset = 0;
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK); }
  // The reader was given a pointer to callback_, so it is released here, while the fixture's
  // members still exist, and before MFShutdown.
  void TearDown() override {
    if (reader_) reader_->Release();
    MFShutdown();
    capture::SetSourceProvider(nullptr);
  }
  // Goes from provider to reader as an application would: enumerate, check the friendly name,
  // activate, create the reader. A failed ASSERT leaves only this helper, not the calling test.
  void Open(std::shared_ptr<capture::VirtualCamera> camera) {
    capture::SetSourceProvider([camera] { return capture::SourceList{camera}; });
    IMFAttributes* query = nullptr;
    ASSERT_EQ(MFCreateAttributes(&query, 1), S_OK);
    query->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** sources = nullptr;
    UINT32 count = 0;
    ASSERT_EQ(MFEnumDeviceSources(query, &sources, &count), S_OK);
    query->Release();
    ASSERT_EQ(count, 1u);
    LPWSTR name = nullptr;
    UINT32 length = 0;
    ASSERT_EQ(sources[0]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name, &length), S_OK);
    const std::string expected = camera->name();
    EXPECT_EQ(std::wstring(name, length), std::wstring(expected.begin(), expected.end()));
    CoTaskMemFree(name);
    IMFMediaSource* source = nullptr;
    ASSERT_EQ(sources[0]->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
    sources[0]->Release();
    CoTaskMemFree(sources);
    IMFAttributes* attributes = nullptr;
    MFCreateAttributes(&attributes, 2);
    EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, attributes, &reader_), E_INVALIDARG);  // no callback
    attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, &callback_);
    ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source, attributes, &reader_), S_OK);
    attributes->Release();
    source->Release();
  }
  // In asynchronous mode the output pointers must all be null; the sample goes to callback_
  // instead.
  HRESULT Read() { return reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr); }
  Callback callback_;
  IMFSourceReader* reader_ = nullptr;
};

TEST_F(ReaderTest, NativeTypesDescribeTheCameraFormats) {
  Open(Camera("Cam", {{PixelFormat::kNV12, 640, 480, 30}, {PixelFormat::kRGB24, 320, 240, 15}}));
  struct Expect {
    GUID subtype;
    UINT64 size, rate;
    bool has_stride;
    UINT32 stride;
  };
  // Size and rate pack two 32-bit values, the first in the upper half: 640 x 480, and 30/1 frames
  // per second. The RGB24 type is expected to carry no default stride.
  const Expect expected[] = {
      {MFVideoFormat_NV12, (640ull << 32) | 480, (30ull << 32) | 1, true, 640},
      {MFVideoFormat_RGB24, (320ull << 32) | 240, (15ull << 32) | 1, false, 0},
  };
  for (DWORD i = 0; i < 2; ++i) {
    IMFMediaType* type = nullptr;
    ASSERT_EQ(reader_->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, i, &type), S_OK);
    GUID subtype;
    UINT64 size = 0, rate = 0;
    UINT32 stride = 0;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    type->GetUINT64(MF_MT_FRAME_RATE, &rate);
    EXPECT_TRUE(IsEqualGUID(subtype, expected[i].subtype)) << i;
    EXPECT_EQ(size, expected[i].size);
    EXPECT_EQ(rate, expected[i].rate);
    EXPECT_EQ(SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)), expected[i].has_stride);
    if (expected[i].has_stride) {
      EXPECT_EQ(stride, expected[i].stride);
    }
    type->Release();
  }
  IMFMediaType* none = nullptr;
  EXPECT_EQ(reader_->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 2, &none), MF_E_NO_MORE_TYPES);
  EXPECT_EQ(reader_->GetNativeMediaType(5, 0, &none), MF_E_INVALIDSTREAMNUMBER);

  // The type is a real one with its width changed from 320 to 321, a size the camera does not
  // offer.
  IMFMediaType* odd = nullptr;
  reader_->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 1, &odd);
  odd->SetUINT64(MF_MT_FRAME_SIZE, (321ull << 32) | 240);
  EXPECT_EQ(reader_->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, odd), MF_E_INVALIDMEDIATYPE);
  odd->Release();
}

TEST_F(ReaderTest, OneSamplePerRequestWithBottomUpRowsWalkedBackwards) {
  auto camera = Camera("Cam", {{PixelFormat::kI420, 64, 48, 100}, {PixelFormat::kRGB24, 64, 48, 100}});
  Open(camera);
  IMFMediaType* rgb = nullptr;
  reader_->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 1, &rgb);
  ASSERT_EQ(reader_->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, rgb), S_OK);
  rgb->Release();
  DWORD flags = 0;
  // Passing flags is not allowed with a callback set, and the refused request must not start the
  // camera.
  EXPECT_EQ(reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, nullptr, nullptr), E_INVALIDARG);
  EXPECT_FALSE(camera->started());

  ASSERT_EQ(Read(), S_OK);
  EXPECT_TRUE(camera->started());
  ASSERT_TRUE(WaitFor([&] { return callback_.count() == 1; }));
  // The camera goes on, but without a request nothing more is delivered.
  const int64_t produced = camera->frames_delivered();
  // At least four more frames have then passed through the camera, which gives an unrequested
  // delivery time to show.
  ASSERT_TRUE(WaitFor([&] { return camera->frames_delivered() > produced + 3; }));
  EXPECT_EQ(callback_.count(), 1u);
  EXPECT_EQ(callback_.statuses[0], S_OK);
  // A row is 64 * 3 = 192 bytes, already a multiple of 4. The top row lies last, at 47 * 192 =
  // 9024, in a buffer of 48 * 192 = 9216.
  EXPECT_EQ(callback_.pitch, -64 * 3);
  EXPECT_EQ(callback_.top_row_offset, 47 * 64 * 3);
  EXPECT_EQ(callback_.length, 64u * 3 * 48);
  ASSERT_EQ(Read(), S_OK);
  EXPECT_TRUE(WaitFor([&] { return callback_.count() == 2; }));
}

TEST_F(ReaderTest, AGoneCameraIsReportedOnceAndRefusesFurtherRequests) {
  auto camera = Camera("Cam", {{PixelFormat::kI420, 64, 48, 30}});
  Open(camera);
  ASSERT_EQ(Read(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return callback_.count() == 1; }));
  camera->Unplug();
  // A request either meets the news at once or gets it as its sample.
  if (Read() == S_OK) {
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(callback_.mutex);
      return callback_.statuses.back() == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
    }));
  }
  EXPECT_EQ(Read(), MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
}

TEST(MediaFoundationTest, StrideForBitmapInfoHeader) {
  struct Case {
    DWORD format;
    DWORD width;
    HRESULT hr;
    LONG stride;
  };
  // Bitmap rows are padded to 4 bytes and counted as bottom-up: 321 * 3 = 963 becomes -964. YUY2
  // takes 2 bytes a pixel, I420 gives the luma row, and MJPG has no row length, so the stride
  // stays 0.
  const Case cases[] = {
      {MFVideoFormat_RGB24.Data1, 320, S_OK, -960},  {MFVideoFormat_RGB24.Data1, 321, S_OK, -964},
      {MFVideoFormat_ARGB32.Data1, 320, S_OK, -1280}, {MFVideoFormat_YUY2.Data1, 320, S_OK, 640},
      {MFVideoFormat_I420.Data1, 320, S_OK, 320},     {MFVideoFormat_MJPG.Data1, 320, MF_E_INVALIDMEDIATYPE, 0},
  };
  for (const auto& c : cases) {
    LONG stride = 0;
    EXPECT_EQ(MFGetStrideForBitmapInfoHeader(c.format, c.width, &stride), c.hr) << c.format;
    EXPECT_EQ(stride, c.stride) << c.format;
  }
}

TEST(MediaFoundationTest, DeviceSourcesNeedStartUpAndTheVideoSourceType) {
  IMFAttributes* query = nullptr;
  // Relies on no start-up being in force, which holds because the fixture's TearDown balances its
  // MFStartup. Attributes can be created without one.
  ASSERT_EQ(MFCreateAttributes(&query, 1), S_OK);
  IMFActivate** sources = nullptr;
  UINT32 count = 0;
  query->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  EXPECT_EQ(MFEnumDeviceSources(query, &sources, &count), MF_E_NOT_INITIALIZED);
  ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
  IMFAttributes* empty = nullptr;
  MFCreateAttributes(&empty, 1);
  EXPECT_EQ(MFEnumDeviceSources(empty, &sources, &count), E_INVALIDARG);
  // Having no camera is not an error: the call succeeds with a count of 0 and a null array.
  capture::SetSourceProvider([] { return capture::SourceList{}; });
  EXPECT_EQ(MFEnumDeviceSources(query, &sources, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sources, nullptr);
  capture::SetSourceProvider(nullptr);
  empty->Release();
  query->Release();
  MFShutdown();
}

}  // namespace
