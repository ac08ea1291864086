// The bytes that text-output-writer's "bulk" and "threads" scenarios write,
// and the pieces they write them in, for the test to compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// "threads": each thread's lines, on aout and aerr in turn.
constexpr uint32_t kThreads = 4;
constexpr uint32_t kLinesPerThread = 2000;

inline std::string threadLine(uint32_t thread, uint32_t index) {
    char line[48];
    snprintf(line, sizeof line, "thread %u line %u\n", unsigned(thread), unsigned(index));
    return line;
}

}  // namespace textoutputtest
