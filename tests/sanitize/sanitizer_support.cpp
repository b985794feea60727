// Linked into every executable of the sanitizer build, and only there.
//
// The viewer allocates nothing itself; what LeakSanitizer finds at exit is
// what the OpenGL driver and the toolkit leave behind when freeglut tears
// the context down. The driver is unloaded by then, so its leaks would carry
// no library name to suppress them by. Keeping every library loaded gives
// the reports their names back; the suppression below then matches only the
// driver.

extern "C" {

// Unloading a library at exit frees nothing a process needs.
int dlclose(void* /*handle*/)
{
    return 0;
}

// The sanitizer runtimes look these names up; they are theirs to reserve.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
const char* __lsan_default_suppressions()
{
    // Mesa's DRI driver (swrast_dri.so, llvmpipe): the buffers of the context
    // that freeglut destroys on closing, still held when the process ends.
    return "leak:_dri.so\n";
}

const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0:strict_string_checks=1";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}
