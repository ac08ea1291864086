// The tool's standard output: the usage text, shown on request and after a
// usage error, and whether writes still go through.
#include <binder/TextOutput.h>

#include "commands.h"

using namespace android;

static const char kUsageText[] =
    "Usage: service [-h|-?]\n"
    "       service list\n"
    "       service check SERVICE\n"
    "       service call SERVICE CODE [i32 INT | s16 STR] ...\n"
    "Options:\n"
    "   i32: Write the integer INT into the send parcel.\n"
    "   s16: Write the UTF-16 string STR into the send parcel.\n";

static_assert(sizeof(kUsageText) - 1 == 248, "the usage text is 248 characters");

void printUsage() {
    aout.print(kUsageText, sizeof(kUsageText) - 1);
}

bool standardOutputFailed() {
    // An empty print writes nothing and gives the stream's failure, if any.
    return aout.print("", 0) != OK;
}
