// Sending a diagnosis archive to the maker's log-collection service, where
// the remote path names it.
#pragma once

#include <string>

struct UploadResult {
  bool success = false;
  std::string message;  // always empty
};

// The upload's address below `service_root`: the upload path with the query
// "remote_path=<remote path>" (the remote path as it is, "/" included).
std::string DiagnosisUploadUrl(const std::string& service_root, const std::string& remote_path);

// One multipart POST of the archive (streamed from the file, which is held
// shared for reading only meanwhile) to the log-collection service at
// `service_root` (scheme and host, without a path). No request when no
// archive is there, nor when the file there is a link or has more than one
// name (logged). Status 400 and above, or a transfer error, is a failure and
// logged; there is no retry.
UploadResult Upload(const std::string& remote_path, const std::wstring& archive_path, const std::string& service_root);
