// Fontconfig keeps a little of what it parses from its configuration at the first use of the font
// database and never frees it; the leak checker is told to look past it so that widget tests that
// show text can run under it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
