// The start floor: a C++ program that does nothing but start and end, linked
// the way the tool is (dynamic libc and libstdc++, the iostreams set up).
#include <iostream>

int main() {
    std::cout.flush();
    return 0;
}
