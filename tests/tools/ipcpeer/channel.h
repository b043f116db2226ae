/* A channel: the named many-to-many connection between processes, made of a
 * broadcast queue, a message-id counter and three waiters. Sends a message as
 * one fragment, as one fragment naming a chunk, or as a run of 64-byte
 * fragments; receives and reassembles them. */
#ifndef IPCPEER_CHANNEL_H
#define IPCPEER_CHANNEL_H

#include <windows.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "tests/tools/ipcpeer/shared_objects.h"

enum { kChannelNameCapacity = 256 };

typedef struct PendingMessage {
  uint32_t message_id;
  uint8_t* buffer;
  size_t size;
  size_t filled;
} PendingMessage;

typedef struct Channel {
  char name[kChannelNameCapacity];
  bool global;
  uint32_t connection_id;
  Waiter connection_waiter;
  Waiter writer_waiter;
  Waiter reader_waiter;
  Segment message_ids;
  Segment queue;
  uint32_t receiver_bit; /* 0 unless connected as receiver */
  uint32_t read_cursor;
  bool has_sent;
  /* Messages longer than 64 bytes arriving as fragments, by message id. */
  PendingMessage* pending;
  size_t pending_count;
  size_t pending_bytes;
} Channel;

/* Opens the channel's objects; false when the queue cannot be mapped. */
bool ChannelOpen(Channel* channel, const char* name, bool global);
void ChannelClose(Channel* channel);

bool ChannelConnectReceiver(Channel* channel);

/* `as_fragments` skips chunk storage, as when every chunk is taken. */
bool ChannelSend(Channel* channel, const uint8_t* data, size_t length, bool as_fragments);

/* The next whole message (free it with free), or null when none came within
 * `timeout_ms`, waiting was stopped, or on failure. */
uint8_t* ChannelReceive(Channel* channel, DWORD timeout_ms, size_t* length);

/* Ends a receive waiting on this channel object in another thread. */
void ChannelStopWaiting(Channel* channel);

#endif
