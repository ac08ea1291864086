// The start floor of any program: a C one that only starts and ends.
int main(void) { return 0; }
