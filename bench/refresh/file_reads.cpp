// The file floor: open, one read of at most 128 bytes, close, for each of the
// given files in turn; the cost of one pass over all of them. With the six
// dock attribute files this is the least a battery refresh can cost.
//
// usage: floor-file-reads KEY RUNS BATCH FILE...
#include "../harness/sample.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool readOnce(const char* path) {
    char buf[129];
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    ssize_t n = read(fd, buf, 128);
    close(fd);
    return n >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s KEY RUNS BATCH FILE...\n", argv[0]);
        return 2;
    }
    int runs = std::atoi(argv[2]);
    int batch = std::atoi(argv[3]);
    bool ok = true;
    auto pass = [&] {
        for (int i = 4; i < argc; ++i) ok = readOnce(argv[i]) && ok;
    };
    std::vector<double> samples = bench::sampleMicros(runs, batch, batch, pass);
    if (!ok) {
        std::fprintf(stderr, "%s: a file could not be read\n", argv[0]);
        return 1;
    }
    bench::printFigure(argv[1], "us", samples);
    return 0;
}
