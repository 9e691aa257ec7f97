// Linked into the coverage copy of the client only (-Wl,--wrap=_exit): the client ends through
// _exit, past the exit handlers that would write gcov's counters, so they are written here first.
extern "C" {
void __gcov_dump();
[[noreturn]] void __real__exit(int status);

[[noreturn]] void __wrap__exit(int status) {
  __gcov_dump();
  __real__exit(status);
}
}
