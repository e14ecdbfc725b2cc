// The framing's reader holds no more than a header's limit before it knows
// a length: a header is refused as soon as it grows past most_header_bytes,
// and a body longer than a message may be is passed over as it arrives,
// never kept.
#include "check/lsp_rpc.hpp"

#include <charconv>

namespace {

// A header longer than this cannot be honest: it is refused as it grows.
constexpr size_t most_header_bytes = 8192;

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool equalsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Content-Length as a header gives it: none (or no number), a number, or
// one past any a message may have.
struct Length {
    enum class Kind { none, fits, huge } kind = Kind::none;
    unsigned long long bytes = 0;
};

// A header name matches when it ends with Content-Length, so that the tail
// of a body whose length lied is dropped with the line it ran into.
Length readLength(std::string_view header) {
    Length length;
    constexpr std::string_view name = "content-length";
    while (!header.empty()) {
        size_t end = header.find('\n');
        std::string_view line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        size_t colon = line.find(':');
        std::string_view key = colon == std::string_view::npos ? std::string_view()
                                                               : trimBlanks(line.substr(0, colon));
        if (key.size() < name.size() || !equalsFolded(key.substr(key.size() - name.size()), name)) {
            continue;
        }
        std::string_view value = trimBlanks(line.substr(colon + 1));
        unsigned long long n = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec == std::errc::result_out_of_range) {
            length = {Length::Kind::huge, 0};
        } else if (ec != std::errc() || ptr != value.data() + value.size()) {
            length = {};
        } else {
            length = {n > most_message_bytes ? Length::Kind::huge : Length::Kind::fits, n};
        }
    }
    return length;
}

} // namespace

void feedFrames(FrameReader &reader, std::string_view bytes) {
    if (reader.in_skip) {
        size_t passed = std::min(reader.skipping, bytes.size());
        reader.skipping -= passed;
        bytes.remove_prefix(passed);
        reader.in_skip = reader.skipping > 0;
    }
    reader.pending.append(bytes);
}

FrameStatus takeFrame(FrameReader &reader, std::string &body) {
    if (reader.in_skip) {
        return FrameStatus::more;
    }
    std::string &pending = reader.pending;
    // Both "\r\n\r\n" and a bare "\n\n" end a header: some peers send either.
    size_t from = reader.scanned > 3 ? reader.scanned - 3 : 0;
    size_t end = std::string::npos;
    size_t skip = 0;
    for (size_t i = from; i < pending.size() && end == std::string::npos; i++) {
        if (pending[i] != '\n') {
            continue;
        }
        if (i + 1 < pending.size() && pending[i + 1] == '\n') {
            end = i;
            skip = 2;
        } else if (i + 2 < pending.size() && pending[i + 1] == '\r' && pending[i + 2] == '\n') {
            end = i;
            skip = 3;
        }
    }
    if (end == std::string::npos) {
        reader.scanned = pending.size();
        if (pending.size() > most_header_bytes) {
            pending.clear();
            reader.scanned = 0;
            return FrameStatus::bad_frame;
        }
        return FrameStatus::more;
    }
    reader.scanned = 0;
    Length length = readLength(std::string_view(pending).substr(0, end));
    size_t body_at = end + skip;
    if (length.kind == Length::Kind::none) {
        pending.erase(0, body_at);
        return FrameStatus::bad_frame;
    }
    if (length.kind == Length::Kind::huge) {
        size_t here = pending.size() - body_at;
        if (length.bytes == 0) {
            // No number to skip by: the rest is passed over up to the next header.
            size_t next = pending.find("Content-Length", body_at);
            pending.erase(0, next == std::string::npos ? pending.size() : next);
        } else if (length.bytes <= here) {
            pending.erase(0, body_at + length.bytes);
        } else {
            reader.skipping = length.bytes - here;
            reader.in_skip = true;
            pending.clear();
        }
        return FrameStatus::too_large;
    }
    auto size = static_cast<size_t>(length.bytes);
    if (pending.size() - body_at < size) {
        return FrameStatus::more;
    }
    body.assign(pending, body_at, size);
    pending.erase(0, body_at + size);
    return FrameStatus::message;
}

std::string frameMessage(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}
