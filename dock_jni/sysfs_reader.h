// Reader of small kernel attribute files.
#pragma once

namespace zilodec {

// Reads at most limit bytes of the file at path (null: no such attribute)
// into buffer, which has room for limit + 1 bytes, drops the line feeds that
// end the text and terminates it. Returns the text's length; -1 for a null
// path or a file that cannot be opened (buffer untouched); the read's own
// negative result on a read error (buffer empty). Reached through
// readSysfsValue, which takes the room from the buffer's type.
int readSysfsText(const char* path, char* buffer, int limit);

// readSysfsText into a character array: never more than the array holds
// besides the terminator, whatever limit asks for.
template <int N>
int readSysfsValue(const char* path, char (&buffer)[N], int limit) {
    static_assert(N >= 2, "room for one byte and the terminator");
    return readSysfsText(path, buffer, limit < N - 1 ? limit : N - 1);
}

}  // namespace zilodec
