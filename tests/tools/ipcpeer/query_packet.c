/*
 * Parses just enough JSON to validate a query packet. That means a top-level object with a string
 * "response_channel", an optional boolean "uac" that defaults to true, and a "data" object holding
 * an integer "query_id". A Reader is a pointer pair advanced by small recursive-descent helpers.
 * ReadObject passes each key to a member callback; the packet and request callbacks pick out their
 * fields, and everything else goes through SkipValue. Nesting is capped at kMaxDepth. Input stops
 * at the first NUL, because packets travel with a trailing NUL.
 */
#include "tests/tools/ipcpeer/query_packet.h"

#include <stdint.h>
#include <string.h>

/* Limits recursion depth in ReadObject and SkipValue, so deeply nested input fails instead of
   exhausting the stack. */
enum { kMaxDepth = 64 };

typedef struct Reader {
  const char* at;
  const char* end;
} Reader;

static void SkipBlanks(Reader* reader) {
  while (reader->at < reader->end &&
         (*reader->at == ' ' || *reader->at == '\t' || *reader->at == '\n' || *reader->at == '\r')) {
    ++reader->at;
  }
}

static bool Take(Reader* reader, char expected) {
  SkipBlanks(reader);
  if (reader->at >= reader->end || *reader->at != expected) return false;
  ++reader->at;
  return true;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static bool ReadHex4(Reader* reader, uint32_t* value) {
  /* Needs four characters left. A bad digit fails after the reader has moved on, and callers then
     fail the whole parse. */
  if (reader->end - reader->at < 4) return false;
  *value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigit(*reader->at++);
    if (digit < 0) return false;
    *value = *value << 4 | (uint32_t)digit;
  }
  return true;
}

/* Appends a code point as UTF-8 when there is room; `used` counts anyway. */
static void PutCodePoint(char* out, size_t capacity, size_t* used, uint32_t code) {
  char bytes[4];
  size_t count;
  if (code < 0x80) {
    bytes[0] = (char)code;
    count = 1;
  } else if (code < 0x800) {
    bytes[0] = (char)(0xC0 | code >> 6);
    bytes[1] = (char)(0x80 | (code & 0x3F));
    count = 2;
  } else if (code < 0x10000) {
    bytes[0] = (char)(0xE0 | code >> 12);
    bytes[1] = (char)(0x80 | (code >> 6 & 0x3F));
    bytes[2] = (char)(0x80 | (code & 0x3F));
    count = 3;
  } else {
    bytes[0] = (char)(0xF0 | code >> 18);
    bytes[1] = (char)(0x80 | (code >> 12 & 0x3F));
    bytes[2] = (char)(0x80 | (code >> 6 & 0x3F));
    bytes[3] = (char)(0x80 | (code & 0x3F));
    count = 4;
  }
  /* The strict < leaves a byte for the NUL. `used` still grows when the bytes do not fit, so
     ReadString can detect the overflow. Example: U+00E9 gives 0xC3 0xA9. */
  if (out && *used + count < capacity) memcpy(out + *used, bytes, count);
  *used += count;
}

/* Reads a string; with `out`, stores it NUL-terminated and fails when it does
 * not fit. */
static bool ReadString(Reader* reader, char* out, size_t capacity) {
  if (!Take(reader, '"')) return false;
  size_t used = 0;
  while (reader->at < reader->end) {
    const char c = *reader->at++;
    if (c == '"') {
      if (!out) return true;
      /* The count includes characters that did not fit, so an over-long string fails here rather
         than being cut short. */
      if (used >= capacity) return false;
      out[used] = '\0';
      return true;
    }
    /* Unescaped control characters are invalid in JSON strings. */
    if ((unsigned char)c < 0x20) return false;
    if (c != '\\') {
      if (out && used + 1 < capacity) out[used] = c;
      ++used;
      continue;
    }
    if (reader->at >= reader->end) return false;
    const char escape = *reader->at++;
    uint32_t code;
    switch (escape) {
      case '"': case '\\': case '/': code = (uint32_t)escape; break;
      case 'b': code = '\b'; break;
      case 'f': code = '\f'; break;
      case 'n': code = '\n'; break;
      case 'r': code = '\r'; break;
      case 't': code = '\t'; break;
      case 'u': {
        if (!ReadHex4(reader, &code)) return false;
        if (code >= 0xD800 && code < 0xDC00) {
          uint32_t low;
          if (reader->end - reader->at < 2 || reader->at[0] != '\\' || reader->at[1] != 'u') return false;
          reader->at += 2;
          if (!ReadHex4(reader, &low) || low < 0xDC00 || low >= 0xE000) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code < 0xE000) {
          /* A lone low surrogate is rejected. */
          return false;
        }
        break;
      }
      default: return false;
    }
    PutCodePoint(out, capacity, &used, code);
  }
  return false;
}

static bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

/* An integer without fraction or exponent, within 64 bits. */
static bool ReadInteger(Reader* reader, long long* value) {
  SkipBlanks(reader);
  const char* start = reader->at;
  bool negative = false;
  if (reader->at < reader->end && *reader->at == '-') {
    negative = true;
    ++reader->at;
  }
  unsigned long long magnitude = 0;
  int digits = 0;
  while (reader->at < reader->end && *reader->at >= '0' && *reader->at <= '9') {
    /* At most 18 digits stay below 10^18 and so fit in a signed 64-bit value; a 19th digit fails
       the read. */
    if (++digits > 18) break;
    magnitude = magnitude * 10 + (unsigned long long)(*reader->at++ - '0');
  }
  /* A fraction or exponent, as in 5.0 or 1e3, also fails. The reader is rewound so the caller can
     still skip the value. */
  if (digits == 0 || digits > 18 || (reader->at < reader->end && IsNumberChar(*reader->at))) {
    reader->at = start;
    return false;
  }
  *value = negative ? -(long long)magnitude : (long long)magnitude;
  return true;
}

static bool TakeWord(Reader* reader, const char* word) {
  SkipBlanks(reader);
  const size_t length = strlen(word);
  /* Matches a prefix only; text that runs on, such as truex, then fails at the next Take. */
  if ((size_t)(reader->end - reader->at) < length || memcmp(reader->at, word, length) != 0) return false;
  reader->at += length;
  return true;
}

static bool SkipValue(Reader* reader, int depth);

typedef bool (*MemberReader)(Reader* reader, const char* key, void* context, int depth);

/* Calls `member` for each key of an object; the callback reads the value. */
static bool ReadObject(Reader* reader, MemberReader member, void* context, int depth) {
  if (depth > kMaxDepth || !Take(reader, '{')) return false;
  if (Take(reader, '}')) return true;
  do {
    char key[64];
    const char* key_start = reader->at;
    /* A key too long for the buffer is read again without storing. It is passed on as the empty
       key, which matches no field and so is skipped. */
    if (!ReadString(reader, key, sizeof key)) {
      reader->at = key_start;
      if (!ReadString(reader, NULL, 0)) return false;
      key[0] = '\0'; /* a key this peer does not look for */
    }
    if (!Take(reader, ':')) return false;
    if (!member(reader, key, context, depth + 1)) return false;
  } while (Take(reader, ','));
  return Take(reader, '}');
}

static bool SkipMember(Reader* reader, const char* key, void* context, int depth) {
  return SkipValue(reader, depth);
}

static bool SkipValue(Reader* reader, int depth) {
  if (depth > kMaxDepth) return false;
  SkipBlanks(reader);
  if (reader->at >= reader->end) return false;
  switch (*reader->at) {
    case '{': return ReadObject(reader, SkipMember, NULL, depth);
    case '[':
      ++reader->at;
      if (Take(reader, ']')) return true;
      do {
        if (!SkipValue(reader, depth + 1)) return false;
      } while (Take(reader, ','));
      return Take(reader, ']');
    case '"': return ReadString(reader, NULL, 0);
    case 't': return TakeWord(reader, "true");
    case 'f': return TakeWord(reader, "false");
    case 'n': return TakeWord(reader, "null");
    default: {
      const char* start = reader->at;
      while (reader->at < reader->end && IsNumberChar(*reader->at)) ++reader->at;
      return reader->at > start;
    }
  }
}

typedef struct RequestFields {
  bool has_query_id;
  bool has_data;
  long long query_id;
} RequestFields;

static bool ReadRequestMember(Reader* reader, const char* key, void* context, int depth) {
  RequestFields* fields = context;
  if (strcmp(key, "query_id") == 0) {
    fields->has_query_id = ReadInteger(reader, &fields->query_id);
    /* A query_id that is not an integer is skipped rather than failing the packet. A later
       duplicate key replaces the earlier result. */
    return fields->has_query_id || SkipValue(reader, depth);
  }
  if (strcmp(key, "data") == 0) fields->has_data = true;
  return SkipValue(reader, depth);
}

typedef struct PacketFields {
  QueryPacket* packet;
  bool has_channel;
  RequestFields request;
} PacketFields;

static bool ReadPacketMember(Reader* reader, const char* key, void* context, int depth) {
  PacketFields* fields = context;
  if (strcmp(key, "response_channel") == 0) {
    const char* start = reader->at;
    /* A non-string or over-long channel is skipped and leaves has_channel false, so the packet is
       rejected at the end. */
    fields->has_channel =
        ReadString(reader, fields->packet->response_channel, sizeof fields->packet->response_channel);
    if (fields->has_channel) return true;
    reader->at = start;
    return SkipValue(reader, depth);
  }
  if (strcmp(key, "uac") == 0) {
    if (TakeWord(reader, "true")) {
      fields->packet->uac = true;
    } else if (TakeWord(reader, "false")) {
      fields->packet->uac = false;
    } else {
      return false; /* a packet whose "uac" is not a boolean is invalid */
    }
    return true;
  }
  if (strcmp(key, "data") == 0) {
    SkipBlanks(reader);
    /* A data value that is not an object is skipped, and has_data stays false. */
    if (reader->at < reader->end && *reader->at == '{') {
      return ReadObject(reader, ReadRequestMember, &fields->request, depth);
    }
  }
  return SkipValue(reader, depth);
}

bool ReadQueryPacket(const char* text, size_t length, QueryPacket* out) {
  const char* nul = memchr(text, '\0', length);
  Reader reader = {text, nul ? nul : text + length};
  memset(out, 0, sizeof *out);
  out->uac = true;
  PacketFields fields = {out, false, {false, false, 0}};
  if (!ReadObject(&reader, ReadPacketMember, &fields, 0)) return false;
  SkipBlanks(&reader);
  /* Anything other than blanks after the object rejects the packet. */
  if (reader.at != reader.end) return false;
  /* Copied even when absent; the return value tells whether it is valid. */
  out->query_id = fields.request.query_id;
  return fields.has_channel && out->response_channel[0] != '\0' && fields.request.has_query_id &&
         fields.request.has_data;
}
