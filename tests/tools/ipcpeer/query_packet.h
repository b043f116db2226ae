/* Reads what the peer needs from a received packet's JSON text to answer it
 * as a query: the reply channel, the sender's elevation and the query id. */
#ifndef IPCPEER_QUERY_PACKET_H
#define IPCPEER_QUERY_PACKET_H

#include <stdbool.h>
#include <stddef.h>

enum { kReplyChannelCapacity = 256 };

typedef struct QueryPacket {
  char response_channel[kReplyChannelCapacity]; /* UTF-8 */
  bool uac;                                     /* true when absent */
  long long query_id;
} QueryPacket;

/* True for a packet object with a non-empty "response_channel" string and a
 * "data" object holding an integer "query_id" and a "data" member. The text
 * ends at its first NUL or at `length`. */
bool ReadQueryPacket(const char* text, size_t length, QueryPacket* out);

#endif
