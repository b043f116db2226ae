// Collection-service replies made in the tests' own process: the data map
// with the verdict, the encrypted envelope and the frame around it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/cipher/upload_cipher.h"
#include "report/tests/wire_test_bytes.h"
#include "report/wire/upload_records.h"
#include "report/wire/wire_types.h"
#include "report/wire/wire_writer.h"

namespace Trovel::testing {

inline WireBytes BytesOf(std::string_view text) {
  WireBytes bytes;
  EXPECT_TRUE(bytes.Assign(text.data(), text.size()));
  return bytes;
}

// The data map of an envelope: string keys at tag 0, byte lists at tag 1.
inline std::string DataMap(const std::vector<std::pair<std::string, std::string>>& entries) {
  WireWriter writer;
  writer.WriteHead(kWireMap, 0);
  writer.WriteInt32(static_cast<int32_t>(entries.size()), 0);
  for (const auto& [key, value] : entries) {
    writer.WriteString(key, 0);
    writer.WriteByteList(value.data(), value.size(), 1);
  }
  return std::string(writer.bytes().view());
}

// A verdict (response package) with the given result.
inline std::string Detail(int32_t result) {
  ResponsePackage response;
  response.result = result;
  EXPECT_TRUE(response.message.Assign("ok", 2));
  WireWriter writer;
  EXPECT_EQ(writer.WriteRecord(response), kWireOk);
  return std::string(writer.bytes().view());
}

// The envelope with its leading length, compressed and encrypted.
inline WireBytes Body(const std::string& data_map) {
  ReplyEnvelope envelope;
  EXPECT_TRUE(envelope.data.Assign(data_map.data(), data_map.size()));
  WireWriter writer;
  EXPECT_EQ(envelope.Write(writer), kWireOk);
  const std::string plain = Hex("00 00 00 00") + std::string(writer.bytes().view());
  auto body = CompressAndEncrypt(BytesOf(plain));
  EXPECT_TRUE(body);
  return body ? std::move(*body) : WireBytes();
}

inline std::string Frame(const WireBytes& body) {
  SocketResponsePackage package;
  EXPECT_TRUE(package.body.Assign(body.data(), body.size()));
  WireWriter writer;
  EXPECT_EQ(package.Write(writer), kWireOk);
  const size_t length = writer.bytes().size() + 4;
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length)} +
         std::string(writer.bytes().view()) + "\r\n";
}

// A whole reply whose verdict has `result`.
inline std::string ReplyWithResult(int32_t result) { return Frame(Body(DataMap({{"detail", Detail(result)}}))); }

}  // namespace Trovel::testing
