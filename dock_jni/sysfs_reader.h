// Reader of small kernel attribute files.
#pragma once

namespace zilodec {

// Reads at most limit bytes of the file at path (null: no such attribute)
// into buffer, which has room for limit + 1 bytes, drops the line feeds that
// end the text and terminates it. Returns the text's length; -1 for a null
// path or a file that cannot be opened (buffer untouched); the read's own
// negative result on a read error (buffer empty).
int readSysfsValue(const char* path, char* buffer, int limit);

}  // namespace zilodec
