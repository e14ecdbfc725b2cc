// The framing of the language server's JSON-RPC: each message is a header of
// "Name: value" lines ended by an empty line, of which Content-Length counts
// the bytes of the body that follows. The reader never trusts the peer: a
// header without a length, a length that is no number or too large, and
// bytes that are no header at all are refused without reading further
// than the header, so no input can make it hold more than its limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bodies longer than this are refused (their bytes are passed over, not kept).
constexpr size_t most_message_bytes = 64U << 20;

enum class FrameStatus {
    message,   // body holds a whole message
    more,      // the bytes so far end inside a message
    bad_frame, // a header that cannot be read: without Content-Length, or with a length
               // that is no number; the reader skips past it
    too_large, // a message over the limit: its body is skipped as it comes
};

struct FrameReader {
    std::string pending;  // bytes received and not yet taken
    size_t skipping = 0;  // bytes of a refused body still to pass over
    bool in_skip = false; // a too_large body is being passed over
    size_t scanned = 0;   // of pending, bytes already searched for a header's end
};

// Adds bytes from the peer.
void feedFrames(FrameReader &reader, std::string_view bytes);

// Takes the next message, when the bytes fed hold one; body is then its text
// (not yet known to be JSON). Call again until it returns more.
FrameStatus takeFrame(FrameReader &reader, std::string &body);

// The bytes that send body as one message.
std::string frameMessage(std::string_view body);
