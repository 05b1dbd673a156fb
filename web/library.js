// JavaScript the game's wasm links against. SDL's own code calls the two
// helpers below; a build without emscripten's SDL port must ask for them.
mergeInto(LibraryManager.library, {
  soulrope_link_sdl_helpers: function () {},
  soulrope_link_sdl_helpers__deps: ["$autoResumeAudioContext", "$dynCall"],
});
