/* ipcpeer: stands in for the product's other processes (the store, the SDK
 * host) in transport tests. It speaks the shared-memory transport with code of
 * its own and is driven over standard input and output, one line per command
 * (UTF-8; fields separated by one blank; <ns> is "global" or "local"):
 *
 *   listen <channel> <ns>                  connect as receiver, report each message
 *   unlisten <channel> <ns>                disconnect that receiver
 *   send <channel> <ns> <hex>              send the bytes given in hexadecimal
 *   send-fragments <channel> <ns> <hex>    the same as a run of 64-byte fragments,
 *                                          as when every chunk is taken
 *   send-text <channel> <ns> <text>        send the rest of the line and one NUL,
 *                                          the way packets travel
 *   reply-to-queries <channel> <ns> <query id|*> <reply JSON>
 *                                          on a listened channel, answer each query
 *                                          packet with that query id (* any) by
 *                                          sending the JSON and one NUL on its reply
 *                                          channel, in the namespace its "uac" names
 *   hold-inited <type> <ns>                create and hold the "inited" marker of a
 *                                          process type given by number
 *   release-inited <type> <ns>             release and close it
 *   quit                                   disconnect everything and exit (also at
 *                                          the end of the input)
 *
 * Each command answers one line, "ok" or "err <reason>", once it has taken
 * effect (a listener is connected when "ok" arrives). Listeners print, at any
 * time, one line per event:
 *
 *   msg <channel> <ns> <hex>               a whole message, upper-case hexadecimal
 *   replied <query id> <ns> <reply channel>
 *   reply-failed <query id> <ns> <reply channel>
 *   note <text>                            a failure or notice line of the transport
 *                                          (a forced write, a dropped fragment) */
#include <windows.h>

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/tools/ipcpeer/channel.h"
#include "tests/tools/ipcpeer/peer_output.h"
#include "tests/tools/ipcpeer/query_packet.h"
#include "tests/tools/ipcpeer/transport_layout.h"

enum {
  kMaxListeners = 64,
  kMaxReplies = 16,
  kMaxMarkers = 64,
  kReceiveSliceMs = 500,
  kMaxLineLength = 2 * kMaxMessageSize + 1024,
};

static void EmitFormatted(const char* format, const char* a, const char* b, const char* c) {
  char line[1024];
  snprintf(line, sizeof line, format, a, b, c);
  EmitLine(line);
}

static const char* NamespaceName(bool global) { return global ? "global" : "local"; }

static bool ParseNamespace(const char* text, bool* global) {
  *global = strcmp(text, "global") == 0;
  return *global || strcmp(text, "local") == 0;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static uint8_t* HexDecode(const char* text, size_t* length) {
  const size_t digits = strlen(text);
  if (digits == 0 || digits % 2 != 0) return NULL;
  uint8_t* bytes = malloc(digits / 2);
  if (!bytes) return NULL;
  for (size_t i = 0; i < digits; i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      free(bytes);
      return NULL;
    }
    bytes[i / 2] = (uint8_t)(high << 4 | low);
  }
  *length = digits / 2;
  return bytes;
}

/* Process types and the names their channels and markers carry. */
typedef struct ProcessType {
  int value;
  const char* name;
} ProcessType;

/* 0 and 10007 are named "UNKNOWN" and nothing may be sent to them. */
static const ProcessType kProcessTypes[] = {
    {10001, "AppStore"},
    {10002, "Emulator"},
    {10003, "Service"},
    {10004, "Update"},
    {10005, "Uninstall"},
    {10006, "Assistant"},
    {10008, "Installer"},
    {10009, "Launcher"},
    {10010, "VirtualFileSystem"},
    {10011, "InstallerDownloader"},
    {10013, "TeskCrashNotifyHelper"},
    {10014, "TeskHeadless"},
    {10015, "kAiAssistant"},
    {10016, "GameService"},
    {10017, "PelloraVm"},
    {10018, "kAiDocSeeker"},
    {10019, "PelloraSetup"},
    {20001, "PckroSdk"},
    {20002, "PckroAssistant"},
    {30001, "RorazerevSdk"},
    {40001, "MivoAppstore"},
    {50001, "VbrSdk"},
    {60001, "TelkSdk"},
    {70001, "Vozoro"},
};

static const char* ProcessTypeName(const char* number) {
  char* end;
  const long value = strtol(number, &end, 10);
  if (*number == '\0' || *end != '\0') return NULL;
  for (size_t i = 0; i < sizeof kProcessTypes / sizeof kProcessTypes[0]; ++i) {
    if (kProcessTypes[i].value == value) return kProcessTypes[i].name;
  }
  return NULL;
}

typedef struct Reply {
  bool any_query;
  long long query_id;
  char* json;
} Reply;

typedef struct Listener {
  bool used;
  Channel channel;
  HANDLE thread;
  atomic_bool stop;
  SRWLOCK replies_lock;
  Reply replies[kMaxReplies];
  size_t reply_count;
} Listener;

static Listener g_listeners[kMaxListeners];

typedef struct Marker {
  bool used;
  int type;
  bool global;
  HANDLE mutex;
} Marker;

static Marker g_markers[kMaxMarkers];

static void EmitMessage(const Listener* listener, const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  const Channel* channel = &listener->channel;
  const size_t head = strlen(channel->name) + 16;
  char* line = malloc(head + 2 * length + 1);
  if (!line) return;
  size_t used = (size_t)snprintf(line, head, "msg %s %s ", channel->name, NamespaceName(channel->global));
  for (size_t i = 0; i < length; ++i) {
    line[used++] = kDigits[bytes[i] >> 4];
    line[used++] = kDigits[bytes[i] & 15];
  }
  line[used] = '\0';
  EmitLine(line);
  free(line);
}

/* The reply registered for a query id, copied, or null. */
static char* FindReply(Listener* listener, long long query_id) {
  char* json = NULL;
  AcquireSRWLockShared(&listener->replies_lock);
  for (size_t i = 0; i < listener->reply_count && !json; ++i) {
    const Reply* reply = &listener->replies[i];
    if (reply->any_query || reply->query_id == query_id) json = _strdup(reply->json);
  }
  ReleaseSRWLockShared(&listener->replies_lock);
  return json;
}

static void AnswerQuery(Listener* listener, const uint8_t* bytes, size_t length) {
  QueryPacket query;
  if (!ReadQueryPacket((const char*)bytes, length, &query)) return;
  char* json = FindReply(listener, query.query_id);
  if (!json) return;
  Channel reply;
  const bool sent = ChannelOpen(&reply, query.response_channel, query.uac) &&
                    ChannelSend(&reply, (const uint8_t*)json, strlen(json) + 1, false);
  ChannelClose(&reply);
  free(json);
  char id[32];
  snprintf(id, sizeof id, "%lld", query.query_id);
  EmitFormatted(sent ? "replied %s %s %s" : "reply-failed %s %s %s", id, NamespaceName(query.uac),
                query.response_channel);
}

static DWORD WINAPI ListenLoop(void* context) {
  Listener* listener = context;
  while (!atomic_load(&listener->stop)) {
    const ULONGLONG started = GetTickCount64();
    size_t length = 0;
    uint8_t* message = ChannelReceive(&listener->channel, kReceiveSliceMs, &length);
    if (!message) {
      /* A receive that fails at once (broken waiter) must not spin. */
      if (GetTickCount64() - started < 10) Sleep(10);
      continue;
    }
    EmitMessage(listener, message, length);
    AnswerQuery(listener, message, length);
    free(message);
  }
  return 0;
}

static Listener* FindListener(const char* channel, bool global) {
  for (int i = 0; i < kMaxListeners; ++i) {
    Listener* listener = &g_listeners[i];
    if (listener->used && listener->channel.global == global && strcmp(listener->channel.name, channel) == 0) {
      return listener;
    }
  }
  return NULL;
}

static void StopListener(Listener* listener) {
  atomic_store(&listener->stop, true);
  ChannelStopWaiting(&listener->channel);
  WaitForSingleObject(listener->thread, INFINITE);
  CloseHandle(listener->thread);
  ChannelClose(&listener->channel);
  for (size_t i = 0; i < listener->reply_count; ++i) free(listener->replies[i].json);
  memset(listener, 0, sizeof *listener);
}

static const char* Listen(const char* name, bool global) {
  if (FindListener(name, global)) return "already-listening";
  Listener* listener = NULL;
  for (int i = 0; i < kMaxListeners && !listener; ++i) {
    if (!g_listeners[i].used) listener = &g_listeners[i];
  }
  if (!listener) return "too-many-listeners";
  memset(listener, 0, sizeof *listener);
  InitializeSRWLock(&listener->replies_lock);
  atomic_init(&listener->stop, false);
  if (!ChannelOpen(&listener->channel, name, global)) {
    ChannelClose(&listener->channel);
    return "open-failed";
  }
  if (!ChannelConnectReceiver(&listener->channel)) {
    ChannelClose(&listener->channel);
    return "no-receiver-place";
  }
  listener->thread = CreateThread(NULL, 0, ListenLoop, listener, 0, NULL);
  if (!listener->thread) {
    ChannelClose(&listener->channel);
    return "thread-failed";
  }
  listener->used = true;
  return NULL;
}

static const char* Send(const char* name, bool global, const uint8_t* bytes, size_t length, bool as_fragments) {
  Channel channel;
  const char* failure = NULL;
  if (!ChannelOpen(&channel, name, global)) {
    failure = "open-failed";
  } else if (!ChannelSend(&channel, bytes, length, as_fragments)) {
    failure = "send-failed";
  }
  ChannelClose(&channel);
  return failure;
}

static const char* AddReply(const char* name, bool global, const char* query_id, const char* json) {
  Listener* listener = FindListener(name, global);
  if (!listener) return "not-listening";
  Reply reply = {strcmp(query_id, "*") == 0, 0, NULL};
  if (!reply.any_query) {
    char* end;
    reply.query_id = strtoll(query_id, &end, 10);
    if (*query_id == '\0' || *end != '\0') return "bad-query-id";
  }
  if (!*json) return "empty-reply";
  if (!(reply.json = _strdup(json))) return "out-of-memory";
  AcquireSRWLockExclusive(&listener->replies_lock);
  const bool added = listener->reply_count < kMaxReplies;
  if (added) listener->replies[listener->reply_count++] = reply;
  ReleaseSRWLockExclusive(&listener->replies_lock);
  if (!added) {
    free(reply.json);
    return "too-many-replies";
  }
  return NULL;
}

static Marker* FindMarker(int type, bool global) {
  for (int i = 0; i < kMaxMarkers; ++i) {
    if (g_markers[i].used && g_markers[i].type == type && g_markers[i].global == global) return &g_markers[i];
  }
  return NULL;
}

static const char* HoldInited(const char* type_text, bool global) {
  const char* type_name = ProcessTypeName(type_text);
  if (!type_name) return "unknown-type";
  const int type = atoi(type_text);
  if (FindMarker(type, global)) return "already-held";
  Marker* marker = NULL;
  for (int i = 0; i < kMaxMarkers && !marker; ++i) {
    if (!g_markers[i].used) marker = &g_markers[i];
  }
  if (!marker) return "too-many-markers";
  wchar_t name[256];
  if (!BuildObjectName(name, 256, global ? kGlobalPrefix : "", kInitedMarkerPrefix, type_name)) return "bad-name";
  HANDLE mutex = CreateMutexW(NULL, TRUE, name);
  if (!mutex) return "create-failed";
  *marker = (Marker){true, type, global, mutex};
  return NULL;
}

static const char* ReleaseInited(const char* type_text, bool global) {
  if (!ProcessTypeName(type_text)) return "unknown-type";
  Marker* marker = FindMarker(atoi(type_text), global);
  if (!marker) return "not-held";
  ReleaseMutex(marker->mutex);
  CloseHandle(marker->mutex);
  memset(marker, 0, sizeof *marker);
  return NULL;
}

static void ShutDown(void) {
  for (int i = 0; i < kMaxListeners; ++i) {
    if (g_listeners[i].used) StopListener(&g_listeners[i]);
  }
  for (int i = 0; i < kMaxMarkers; ++i) {
    if (!g_markers[i].used) continue;
    ReleaseMutex(g_markers[i].mutex);
    CloseHandle(g_markers[i].mutex);
    g_markers[i].used = false;
  }
}

/* Splits off `count` blank-separated fields; `rest` receives what follows
 * the last one (null when nothing does). False when fields are missing. */
static bool SplitFields(char* line, char** fields, int count, char** rest) {
  char* at = line;
  for (int i = 0; i < count; ++i) {
    if (!at || !*at) return false;
    fields[i] = at;
    char* blank = strchr(at, ' ');
    if (blank) *blank = '\0';
    at = blank ? blank + 1 : NULL;
  }
  if (rest) {
    *rest = at;
  } else if (at) {
    return false;
  }
  return true;
}

/* Runs one command; returns the failure reason, or null for "ok". Sets
 * `quit` for the quit command. */
static const char* RunCommand(char* line, bool* quit) {
  char* fields[4];
  char* rest = NULL;
  if (!SplitFields(line, fields, 1, &rest)) return "empty-command";
  const char* verb = fields[0];
  if (strcmp(verb, "quit") == 0) {
    *quit = true;
    return NULL;
  }
  static const char* const kVerbs[] = {"listen",           "unlisten",    "send",          "send-fragments",
                                       "send-text",        "hold-inited", "release-inited", "reply-to-queries"};
  bool known = false;
  for (size_t i = 0; i < sizeof kVerbs / sizeof kVerbs[0]; ++i) known = known || strcmp(verb, kVerbs[i]) == 0;
  if (!known) return "unknown-command";
  const bool sends = strcmp(verb, "send") == 0 || strcmp(verb, "send-fragments") == 0;
  const bool sends_text = strcmp(verb, "send-text") == 0;
  const bool replies = strcmp(verb, "reply-to-queries") == 0;
  const int arguments = replies ? 3 : 2;
  const bool needs_rest = sends || sends_text || replies;
  if (!rest || !SplitFields(rest, fields + 1, arguments, needs_rest ? &rest : NULL)) return "bad-arguments";
  if (needs_rest && !rest) return "bad-arguments";
  bool global;
  if (!ParseNamespace(fields[2], &global)) return "bad-namespace";

  if (strcmp(verb, "listen") == 0) return Listen(fields[1], global);
  if (strcmp(verb, "unlisten") == 0) {
    Listener* listener = FindListener(fields[1], global);
    if (!listener) return "not-listening";
    StopListener(listener);
    return NULL;
  }
  if (sends) {
    size_t length = 0;
    uint8_t* bytes = HexDecode(rest, &length);
    if (!bytes) return "bad-hex";
    const char* failure = Send(fields[1], global, bytes, length, strcmp(verb, "send-fragments") == 0);
    free(bytes);
    return failure;
  }
  if (sends_text) return Send(fields[1], global, (const uint8_t*)rest, strlen(rest) + 1, false);
  if (replies) return AddReply(fields[1], global, fields[3], rest);
  if (strcmp(verb, "hold-inited") == 0) return HoldInited(fields[1], global);
  return ReleaseInited(fields[1], global);
}

static bool g_line_too_long;

/* Reads the next line of standard input without its line ending; null at
 * the end of the input. An over-long line is skipped and flagged. */
static char* ReadLine(void) {
  static char* buffer;
  static size_t filled, capacity;
  static size_t line_end_skip;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (line_end_skip) {
    memmove(buffer, buffer + line_end_skip, filled - line_end_skip);
    filled -= line_end_skip;
    line_end_skip = 0;
  }
  bool discarding = false;
  for (;;) {
    char* newline = buffer ? memchr(buffer, '\n', filled) : NULL;
    if (newline) {
      *newline = '\0';
      line_end_skip = (size_t)(newline - buffer) + 1;
      if (newline > buffer && newline[-1] == '\r') newline[-1] = '\0';
      g_line_too_long = discarding;
      return buffer;
    }
    if (filled >= kMaxLineLength) {
      discarding = true;
      filled = 0;
    }
    if (capacity - filled < 65536) {
      const size_t grown = capacity ? capacity * 2 : 1 << 20;
      char* bigger = realloc(buffer, grown + 1);
      if (!bigger) return NULL;
      buffer = bigger;
      capacity = grown;
    }
    DWORD read = 0;
    if (!ReadFile(in, buffer + filled, (DWORD)(capacity - filled), &read, NULL) || read == 0) return NULL;
    filled += read;
  }
}

int main(void) {
  bool quit = false;
  while (!quit) {
    char* line = ReadLine();
    if (!line) break;
    const char* failure = g_line_too_long ? "line-too-long" : RunCommand(line, &quit);
    if (failure) {
      EmitFormatted("err %s", failure, NULL, NULL);
    } else if (!quit) {
      EmitLine("ok");
    }
  }
  ShutDown();
  if (quit) EmitLine("ok");
  return 0;
}
