// Compiled with one layer's include roots only: PROBE_HEADER names a header
// of that layer or of one above it. Only the first kind may compile.
#include PROBE_HEADER

int main() { return 0; }
