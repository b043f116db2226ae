// The process-wide holder of the facts about the machine's graphics adapters
// and their OpenGL support, read by the report parameters, the environment
// record and the diagnosis. The product's probing processes store the facts
// under the "Env" key's "GraphicInfo" sub-key (the OpenGL facts under
// "PelloraAssistant.exe", the adapters' under "dxdiag.exe", in either root);
// the detector loads them once, when it is made. This program runs no OpenGL
// probe of its own, so the OpenGL facts are final from the start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class GraphicInfoDetector {
 public:
  // The one detector, made (and loaded) on first use.
  static GraphicInfoDetector& Instance();

  // Loads the stored facts; tests make their own.
  GraphicInfoDetector();
  GraphicInfoDetector(const GraphicInfoDetector&) = delete;
  GraphicInfoDetector& operator=(const GraphicInfoDetector&) = delete;

  // Settles the OpenGL facts and wakes their waiters.
  void FetchOpenglInfo();
  // Settles the OpenGL facts and returns once they are final; never blocks
  // here, as nothing is probed.
  void WaitOpenglInfo();
  bool done();

  // Loads "OpenglVendor", "OpenglRenderer", "OpenglVersion",
  // "OpenglMajorVersion" and "OpenglMinorVersion" and classifies the vendor;
  // true when all five and the class are present.
  bool LoadOpenglInfo();
  // Loads the driver of the OpenGL adapter, the second adapter and the count.
  void LoadDxdiagInfo();

  // A value of the "dxdiag.exe" (true) or "PelloraAssistant.exe" source:
  // HKEY_CURRENT_USER's, else HKEY_LOCAL_MACHINE's when that one is "" or 0.
  static std::string GetStringValue(std::wstring_view name, bool dxdiag);
  static int64_t GetQwordValue(std::wstring_view name, bool dxdiag);

  // The facts as loaded. They do not change after construction, so readers
  // copy them without a lock.
  int32_t opengl_major_version = 0;
  int32_t opengl_minor_version = 0;
  std::string opengl_vendor;
  std::string opengl_renderer;  // the adapter's name as OpenGL reports it
  std::string opengl_version = "0.0.0";
  std::string vendor_class;
  std::string opengl_driver_version;
  std::string opengl_driver_publish_date;
  std::string second_gc_vendor;
  std::string second_gc_renderer;
  std::string second_gc_driver_version;
  std::string second_gc_driver_publish_date;
  int32_t graphic_card_count = 0;  // 1 unless two or more are stored
  bool opengl_info_complete = false;

 private:
  std::mutex mutex_;  // loading, and the lock of done_cv_
  std::condition_variable done_cv_;
  bool done_ = false;
};
