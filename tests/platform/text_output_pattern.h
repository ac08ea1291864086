// The bytes that text-output-writer's "bulk" scenario writes, and the pieces
// it writes them in, for the test to compare against.
#pragma once

#include <cstddef>
#include <string>

namespace textoutputtest {

// Bytes in all: several times what a pipe holds.
constexpr std::size_t kBulkBytes = 530000;

// Piece sizes in turn: single bytes, line-sized pieces, and pieces larger
// than any stream buffer.
constexpr std::size_t kPieceSizes[] = {1, 7, 100, 5000, 70000, 3};

// Lines "000000 0123...xyz\n" numbered by their offset, cut at kBulkBytes.
inline std::string bulkText() {
    std::string text;
    while (text.size() < kBulkBytes) {
        char head[16];
        snprintf(head, sizeof head, "%06zu ", text.size());
        text += head;
        text += "0123456789abcdefghijklmnopqrstuvwxyz\n";
    }
    text.resize(kBulkBytes);
    return text;
}

}  // namespace textoutputtest
