#include "report/cipher/openssl_start.h"

#include <openssl/crypto.h>

namespace Trovel {

bool StartOpenSsl() {
  static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  return started;
}

}  // namespace Trovel
