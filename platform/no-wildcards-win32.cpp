// The MinGW-w64 runtime expands wildcards in the command line before main
// when this is nonzero; Windows programs see their arguments as typed.
extern "C" {
int _dowildcard = 0;
}
