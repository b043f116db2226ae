#include "tests/support/test_product.h"

#include <windows.h>

#include <atomic>
#include <ios>

#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "tests/support/process_runner.h"

namespace test_support {

namespace {

std::wstring UniqueProductName() {
  static std::atomic<int> counter{0};
  return L"PelloraTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-" +
         std::to_wstring(GetTickCount64());
}

}  // namespace

TestProduct::TestProduct() {
  MultiInst& settings = MultiInst::Instance();
  settings.Init(UniqueProductName());
  key_ = settings.product_key();
  appdata_root_ = settings.appdata_root();
  install_root_ = MakeTempFolder(L"product");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key_, L"InstallPath", install_root_.wstring());
}

TestProduct::~TestProduct() {
  RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key_);
  RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, key_);
  std::error_code ignored;
  std::filesystem::remove_all(install_root_, ignored);
  std::filesystem::remove_all(appdata_root_, ignored);
}

LogCapture::LogCapture() : folder_(MakeTempFolder(L"log")) {
  SetEnvironmentVariableW(L"TMP", folder_.wstring().c_str());
  SetEnvironmentVariableW(L"TEMP", folder_.wstring().c_str());
  Logger::Instance().Start("pellora_install", std::ios::out | std::ios::app);
}

std::string LogCapture::StopAndRead() {
  Logger::Instance().Stop();
  return ReadFileBytes(folder_ / L"Morvale" / L"Pellora" / L"pellora_install.log");
}

}  // namespace test_support
