/* The peer's standard output: whole lines written one at a time from any
 * thread, and the transport's failure and notice lines as "note" lines in the
 * same stream, so a test sees them in order with the messages. */
#ifndef IPCPEER_PEER_OUTPUT_H
#define IPCPEER_PEER_OUTPUT_H

/* Writes `text` and a line feed in one piece. */
void EmitLine(const char* text);

/* "note " and the formatted text, without its trailing line feed. */
void Note(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

#endif
