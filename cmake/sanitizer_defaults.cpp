// SPDX-License-Identifier: Apache-2.0
// Linked into every program of a sanitizer build, so every test and program run uses it.

// These system libraries keep allocations for the whole process and never free them; only
// leaks elsewhere (ours) fail a run.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}

// Undefined behaviour ends the program with a stack, so a test cannot pass over it.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
