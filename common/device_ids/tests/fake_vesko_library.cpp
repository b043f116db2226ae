#include "common/device_ids/tests/fake_vesko_library.h"

#include <cstring>
#include <stdexcept>

#include "foundation/multi_inst.h"
#include "tests/support/process_runner.h"

namespace test_support {

namespace {

template <typename Function>
Function Export(HMODULE module, const char* name) {
  // Goes through void* to turn the FARPROC into the wanted function type.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::filesystem::path BuiltFakeVesko(bool with_init) {
  return ExeFolder() / (with_init ? L"fake_vesko" : L"fake_vesko_without_init") / L"vesko.dll";
}

std::filesystem::path ProductLibraryFolder() {
  return MultiInst::Instance().GetProductDir(ProductType::kApplication, false);
}

FakeVesko::FakeVesko(const std::filesystem::path& folder, bool with_init) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / L"vesko.dll";
  std::filesystem::copy_file(BuiltFakeVesko(with_init), copy, std::filesystem::copy_options::overwrite_existing);
  module_ = LoadLibraryW(copy.c_str());
  if (!module_) throw std::runtime_error("the stand-in library does not load");
  control_ = Export<FakeVeskoControlExport>(module_, "fake_vesko_control")();
  answer_ = Export<FakeVeskoAnswerExport>(module_, "fake_vesko_answer");
}

FakeVesko::~FakeVesko() { FreeLibrary(module_); }

void SetRecord(char (&record)[kFakeVeskoRecordSize], const char* first, const char* second) {
  memset(record, 0, sizeof record);
  // strncpy never writes byte 36, which memset left zero, so the first field ends before the
  // second begins at offset 37; the fields are cut at 36 and 32 characters.
  strncpy(record, first, 36);
  strncpy(record + 37, second, 32);
}

}  // namespace test_support
