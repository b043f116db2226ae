/*
 * Turns a shell link into the bytes of its .lnk file and reads such bytes back, both in memory.
 * LinkFileBytes sets the link's properties, saves it through IPersistStream into a stream on
 * global memory and copies out the bytes written. LinkBytesTargetPellora copies the bytes into new
 * global memory, loads them into a fresh link object and searches its raw target path. Each call
 * makes its own link object, on a thread where COM is already initialised.
 */
#include "src/shell/link_file_bytes.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cstring>

#include "src/shell/shell_integration_names.h"
#include "src/shell/shell_links.h"

using Microsoft::WRL::ComPtr;

namespace {

ComPtr<IShellLinkW> CreateShellLinkObject() {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) return nullptr;
  return link;
}

}  // namespace

std::optional<std::string> LinkFileBytes(const ShortcutInfo& info) {
  const ComPtr<IShellLinkW> link = CreateShellLinkObject();
  if (!link) return std::nullopt;
  link->SetPath(info.target.c_str());
  link->SetDescription(info.description.c_str());
  // Arguments and icon are set only when given; the icon always uses index 0.
  if (!info.arguments.empty()) link->SetArguments(info.arguments.c_str());
  if (!info.icon_location.empty()) link->SetIconLocation(info.icon_location.c_str(), 0);
  // A link file is the link's persisted stream (the shell's own save
  // writes that stream into the file).
  ComPtr<IPersistStream> persist;
  ComPtr<IStream> stream;
  // Only S_OK counts as success for Save; TRUE also clears the link's dirty flag.
  if (FAILED(link.As(&persist)) || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
      persist->Save(stream.Get(), TRUE) != S_OK) {
    return std::nullopt;
  }
  ULARGE_INTEGER size{};
  HGLOBAL memory = nullptr;
  // After Save, the stream position is at the end of what was written, so a zero seek from the
  // current position yields the byte count. The memory block may be larger than that, so its size
  // is not used.
  if (FAILED(stream->Seek({}, STREAM_SEEK_CUR, &size)) || FAILED(GetHGlobalFromStream(stream.Get(), &memory))) {
    return std::nullopt;
  }
  // The stream was created to own its block, so the block stays valid until `stream` is released
  // when the function returns.
  const void* data = GlobalLock(memory);
  if (!data) return std::nullopt;
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size.QuadPart));
  GlobalUnlock(memory);
  return bytes;
}

bool LinkBytesTargetPellora(std::string_view bytes) {
  const ComPtr<IShellLinkW> link = CreateShellLinkObject();
  ComPtr<IPersistStream> persist;
  if (!link || FAILED(link.As(&persist))) return false;
  // At least one byte is allocated so empty input still gets a block; SetSize below then sets the
  // stream to zero length.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
  if (!memory) return false;
  if (void* data = GlobalLock(memory)) {
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(memory);
  }
  ComPtr<IStream> stream;
  // If stream creation fails, the block is still ours and is freed here; on success, TRUE hands it
  // to the stream.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return false;
  }
  ULARGE_INTEGER size{};
  size.QuadPart = bytes.size();
  // SetSize trims the stream to exactly bytes.size(), because the stream starts at the block's
  // size, which can be larger.
  if (FAILED(stream->SetSize(size)) || persist->Load(stream.Get()) != S_OK) return false;
  wchar_t target[MAX_PATH] = {};
  // SLGP_RAWPATH gives the stored target without expanding environment variables; the result is
  // cut at MAX_PATH characters.
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH | SLGP_UNCPRIORITY))) return false;
  // A case-sensitive substring match: a target of C:\Program Files\Pellora\launcher.exe matches,
  // while one containing only "pellora" does not.
  return std::wstring_view(target).find(shell_names::kProductTargetText) != std::wstring_view::npos;
}
