// JavaScript the game's wasm links against (web/CMakeLists.txt).
mergeInto(LibraryManager.library, {
  // The page has no file system (-sFILESYSTEM=0). Emscripten's stand-in for
  // open() returns nothing, which the C library takes for descriptor 0: a
  // fopen() would "succeed" and its first read throw. No file is there to open.
  __syscall_open: function (path, flags, varargs) {
    return -{{{ cDefine('ENOENT') }}};
  },
});
