// The start floor: a program that does nothing but start and end. Built as
// C++ linked the way the tool is (the shared C++ library loaded and set up),
// with the C++ library linked in statically, and as C.
int main() { return 0; }
