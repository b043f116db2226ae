// Stands in for a running program of the product, under whatever file name
// a test copies it to: it only waits until the test ends it (a minute at
// most, should the test not).
#include <windows.h>

int wmain() {
  Sleep(60000);
  return 0;
}
