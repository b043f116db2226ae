#include "foundation/field_cipher.h"

#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr size_t kKeyBytes = 16;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using Key = std::array<uint32_t, 4>;

// The first 16 bytes of the text; bytes from its first NUL on are zero.
Key MakeKey(std::string_view text) {
  uint8_t bytes[kKeyBytes] = {};
  for (size_t i = 0; i < kKeyBytes && i < text.size() && text[i] != '\0'; ++i) {
    bytes[i] = static_cast<uint8_t>(text[i]);
  }
  Key key;
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 | uint32_t{bytes[4 * i + 2]} << 16 |
             uint32_t{bytes[4 * i + 3]} << 24;
  }
  return key;
}

inline uint32_t Mix(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const Key& key) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

// Corrected Block TEA over n >= 2 words.
void EncryptWords(std::vector<uint32_t>& v, const Key& key) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = 0, z = v[n - 1], y;
  while (rounds-- > 0) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = 0; p < n - 1; ++p) {
      y = v[p + 1];
      z = v[p] += Mix(sum, y, z, p, e, key);
    }
    y = v[0];
    z = v[n - 1] += Mix(sum, y, z, p, e, key);
  }
}

void DecryptWords(std::vector<uint32_t>& v, const Key& key) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  const uint32_t rounds = 6 + 52 / n;
  uint32_t sum = rounds * kDelta, y = v[0], z;
  while (sum != 0) {
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = n - 1; p > 0; --p) {
      z = v[p - 1];
      y = v[p] -= Mix(sum, y, z, p, e, key);
    }
    z = v[n - 1];
    y = v[0] -= Mix(sum, y, z, p, e, key);
    sum -= kDelta;
  }
}

// Little-endian words, the last one zero-padded.
std::vector<uint32_t> ToWords(std::span<const uint8_t> bytes, size_t extra_words) {
  std::vector<uint32_t> words((bytes.size() + 3) / 4 + extra_words, 0);
  for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  return words;
}

std::vector<uint8_t> ToBytes(const std::vector<uint32_t>& words, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return bytes;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    text += kBase64Alphabet[group >> 18];
    text += kBase64Alphabet[(group >> 12) & 63];
    text += kBase64Alphabet[(group >> 6) & 63];
    text += kBase64Alphabet[group & 63];
  }
  const size_t left = bytes.size() - i;
  if (left > 0) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | (left == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    text += kBase64Alphabet[group >> 18];
    text += kBase64Alphabet[(group >> 12) & 63];
    text += left == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict decoding: padding only at the very end ("x==" or "xx="), and text
// outside the alphabet is refused rather than guessed at.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const size_t padding = text[text.size() - 2] == '=' ? 2 : (text.back() == '=' ? 1 : 0);
  if (padding == 2 && text.back() != '=') return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const size_t data_chars = last ? 4 - padding : 4;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j < data_chars) {
        value = Base64Value(text[i + j]);
        if (value < 0) return std::nullopt;
      }
      group = group << 6 | static_cast<uint32_t>(value);
    }
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (data_chars > 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (data_chars > 3) bytes.push_back(static_cast<uint8_t>(group));
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> XxteaEncrypt(std::span<const uint8_t> plain, std::string_view key_text) {
  if (plain.empty() || plain.size() > UINT32_MAX - 8) return {};
  std::vector<uint32_t> words = ToWords(plain, 1);
  words.back() = static_cast<uint32_t>(plain.size());
  EncryptWords(words, MakeKey(key_text));
  return ToBytes(words, words.size() * 4);
}

std::vector<uint8_t> XxteaDecrypt(std::span<const uint8_t> cipher, std::string_view key_text) {
  if (cipher.empty()) return {};
  std::vector<uint32_t> words = ToWords(cipher, 0);
  if (words.size() >= 2) DecryptWords(words, MakeKey(key_text));
  const int64_t capacity = 4 * static_cast<int64_t>(words.size());
  const int64_t length = words.back();
  // At most three padding bytes before the length word.
  if (length < capacity - 7 || length > capacity - 4) return {};
  return ToBytes(words, static_cast<size_t>(length));
}

std::string XxteaEncryptBase64(std::string_view plain, std::string_view key_text) {
  const std::vector<uint8_t> cipher =
      XxteaEncrypt(std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), key_text);
  if (cipher.empty()) return {};
  return Base64Encode(cipher);
}

std::string XxteaDecryptBase64(std::string_view base64, std::string_view key_text) {
  const std::optional<std::vector<uint8_t>> cipher = Base64Decode(base64);
  if (!cipher || cipher->empty()) return {};
  const std::vector<uint8_t> plain = XxteaDecrypt(*cipher, key_text);
  return std::string(plain.begin(), plain.end());
}
