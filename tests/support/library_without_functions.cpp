// A shared library that defines none of the functions the program looks up:
// put under the soname of a library the program opens on demand, it stands
// for a damaged or mismatched installation of that library.
extern "C" int velquin_library_without_functions() { return 0; }
