/*
 * Checks readSysfsValue on real files in a temporary folder: the length it returns, the text it
 * stores, the bytes it must leave alone and the errors it logs. Each test starts with a buffer
 * full of a marker byte, so any byte that differs afterwards was written by the call. Successful
 * reads share one table, while a null path, a missing file and a directory have their own tests
 * because they differ in what they leave in the buffer and the log.
 */
#include "sysfs_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "log_capture.h"
#include "temp_dir.h"

namespace {

using docktest::batteryError;
using docktest::LogRecord;
using docktest::takeLogRecords;
using testcommon::TempDir;

constexpr char kUntouched = '#';

// Writes content exactly into the folder and returns the file's path.
std::string writeFile(const TempDir& dir, const std::string& name, const std::string& content) {
    std::string path = dir.path() + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before the reader opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

struct ReadCase {
    const char* what;
    std::string content;
    int limit;
    int result;
    std::string text;
};

class SysfsReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty()) << "no temporary folder";
        std::memset(buffer, kUntouched, sizeof buffer);
        takeLogRecords();
    }
    // An index at or past the buffer's 64 bytes checks nothing and gives true.
    bool untouchedFrom(size_t index) const {
        for (size_t i = index; i < sizeof buffer; ++i) {
            if (buffer[i] != kUntouched) return false;
        }
        return true;
    }
    TempDir dir;
    char buffer[64];
};

TEST_F(SysfsReaderTest, ReadsTextAndDropsOnlyFinalLineFeeds) {
    // With limit 5, "abc\n\nxyz\n" is first cut to "abc\n\n"; dropping the two line feeds now at
    // its end leaves 3.
    const ReadCase cases[] = {
        {"digit and line feed", "1\n", 20, 1, "1"},
        {"only line feeds", "\n\n", 20, 0, ""},
        {"empty file", "", 20, 0, ""},
        {"carriage return stays", "Full\r\n", 20, 5, "Full\r"},
        {"inner line feed stays", "a\nb\n", 20, 3, "a\nb"},
        {"blank before line feed stays", "USB \n", 20, 4, "USB "},
        {"no line feed", "Charging", 20, 8, "Charging"},
        {"cut at limit, terminated at limit", "0123456789ABCDEFGHIJK\n", 20, 20,
         "0123456789ABCDEFGHIJ"},
        {"line feeds at the end of the cut dropped", "abc\n\nxyz\n", 5, 3, "abc"},
        {"line feed beyond the limit never seen", "abcde\n", 5, 5, "abcde"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(buffer, kUntouched, sizeof buffer);
        std::string path = writeFile(dir, "attr", c.content);

        EXPECT_EQ(zilodec::readSysfsValue(path.c_str(), buffer, c.limit), c.result);
        EXPECT_EQ(std::string(buffer), c.text);
        // For limit 20 the text may fill bytes 0 to 19 and the terminator byte 20, so 21 to 63
        // must keep the marker.
        EXPECT_TRUE(untouchedFrom(static_cast<size_t>(c.limit) + 1)) << "written past limit + 1";
        EXPECT_TRUE(takeLogRecords().empty());
    }
}

TEST_F(SysfsReaderTest, NullPathReadsNothingAndLogsNothing) {
    EXPECT_EQ(zilodec::readSysfsValue(nullptr, buffer, 20), -1);
    EXPECT_TRUE(untouchedFrom(0));
    EXPECT_TRUE(takeLogRecords().empty());
}

TEST_F(SysfsReaderTest, MissingFileLogsOneErrorNamingIt) {
    std::string path = dir.path() + "/missing";
    EXPECT_EQ(zilodec::readSysfsValue(path.c_str(), buffer, 20), -1);
    EXPECT_TRUE(untouchedFrom(0));
    EXPECT_EQ(takeLogRecords(), std::vector<LogRecord>{batteryError("Could not open '" + path + "'")});
}

TEST_F(SysfsReaderTest, ReadErrorLeavesEmptyTextAndLogsNothing) {
    // A directory opens read-only, and then its read fails.
    EXPECT_LT(zilodec::readSysfsValue(dir.path().c_str(), buffer, 20), 0);
    // Unlike the null path and the missing file, a failed read still terminates the buffer.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_TRUE(takeLogRecords().empty());
}

}  // namespace
