// A program for the exit-lifetime test: it fills the process-wide objects
// that detached threads use (global configuration, product settings, board
// maker, libcurl's global state), returns from its entry, and checks them
// again from the last step of the process's exit, after every static
// destructor has run, as a thread still running at that moment would see
// them. Freed memory is cleared first, so a destroyed object shows.
// Exit code: 0 all alive; bits 1 configuration, 2 product settings, 4 board
// maker, 8 libcurl cleaned up; 200 the check never ran; 201 no set-up.
#include <winsock2.h>
#include <windows.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "foundation/board_maker.h"
#include "foundation/http/curl_http.h"
#include "foundation/multi_inst.h"
#include "src/config/global_config.h"

// Every free of the program clears the block first (a clearing that the
// compiler may not drop as a store to memory about to be freed).
void operator delete(void* block) noexcept {
  if (!block) return;
  SecureZeroMemory(block, _msize(block));
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

constexpr int kNeverChecked = 200;
constexpr int kSetUpFailed = 201;
// Texts long enough to live on the heap; the expected values themselves are
// not objects with destructors.
constexpr size_t kInstallTextSize = 200;
constexpr char kInstallTextChar = 'j';
constexpr std::string_view kBoardMaker = "LongBoardMakerNameThatLivesOnTheHeap";
constexpr wchar_t kProductName[] = L"PelloraLifetimeProductNameOnTheHeap";
constexpr std::wstring_view kProductKey = L"SOFTWARE\\Morvale\\PelloraLifetimeProductNameOnTheHeap";

// How many Winsock start-ups are open: libcurl's global clean-up gives its
// own back. Counted by closing them all, then opened again.
int WinsockStartups() {
  int count = 0;
  while (WSACleanup() == 0) ++count;
  WSADATA data;
  for (int i = 0; i < count; ++i) WSAStartup(MAKEWORD(2, 2), &data);
  return count;
}
int startups_at_return = 0;

void CheckAfterStaticDestructors() {
  int lost = 0;
  if (GConfig->install_json != std::string(kInstallTextSize, kInstallTextChar)) lost |= 1;
  if (MultiInst::Instance().product_key() != kProductKey) lost |= 2;
  if (BaseBoardManufacturer() != kBoardMaker) lost |= 4;
  if (WinsockStartups() < startups_at_return) lost |= 8;
  std::fprintf(stderr, "lost: %d\n", lost);
  std::fflush(stderr);
  _exit(lost);
}

// Built before every other static object of the program, so its exit step
// is registered first and runs last.
struct LastExitStep {
  LastExitStep() { std::atexit(CheckAfterStaticDestructors); }
};
__attribute__((init_priority(101))) LastExitStep last_exit_step;

}  // namespace

int main() {
  // The HTTP operations are part of the program, as in the installer.
  volatile auto linked = &CurlWriteBody;
  (void)linked;
  GConfig->install_json.assign(kInstallTextSize, kInstallTextChar);
  MultiInst::Instance().Init(kProductName);
  GetBaseBoardManufacturer([](std::string_view) { return std::string(kBoardMaker); });
  startups_at_return = WinsockStartups();
  if (BaseBoardManufacturer() != kBoardMaker || MultiInst::Instance().product_key() != kProductKey ||
      startups_at_return == 0) {
    return kSetUpFailed;
  }
  return kNeverChecked;
}
