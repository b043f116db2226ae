// A process whose first use of the session key comes from many threads at
// once. Writes "<key text> <wrapped key>" to the file named by its argument
// and exits 0 when every thread saw the same key object; 2 when they did
// not, 1 on a usage or file error.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "report/cipher/session_key.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::vector<const Trovel::SessionKey*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = &Trovel::GetSessionKey();
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  for (const auto* key : seen) {
    if (key != seen[0] || std::string(key->key_text) != seen[0]->key_text) return 2;
  }
  FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 1;
  std::fprintf(out, "%s %s", seen[0]->key_text, seen[0]->wrapped_key);
  return std::fclose(out) == 0 ? 0 : 1;
}
