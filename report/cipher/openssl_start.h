// The library's OpenSSL is linked into a program that runs elevated and
// inherits the user's environment. Before any other OpenSSL call it is
// started without reading a configuration file (OPENSSL_CONF would name one
// of the user's choice, and a configuration can load a provider DLL) and
// without its clean-up at exit (a report made while the process exits would
// run after that clean-up and crash inside OpenSSL).
#pragma once

namespace Trovel {

// Starts OpenSSL that way on the first call; later calls only give the
// first one's result. Every path of the library into OpenSSL calls it first.
bool StartOpenSsl();

}  // namespace Trovel
