// The game in a browser page: the same session and window loop as the
// desktop game, driven by the page's animation frames.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <ctime>
#include <string>

#include "app/Embedded.h"
#include "app/Options.h"
#include "app/Session.h"
#include "app/WindowGame.h"
#include "view/TextAtlas.h"

namespace {

app::Options gOptions;
app::Session* gSession = nullptr;
app::WindowGame* gGame = nullptr;
std::string gState;

void Frame(void*) {
  gGame->Step();
  static bool first = true;
  if (first) {
    first = false;
    EM_ASM({ if (Module.onFirstFrame) Module.onFirstFrame(); });
  }
}

// Hands the replay of this session to the browser as a file download.
EM_JS(void, soulrope_download_replay, (const char* bytes, int size, const char* name), {
  var data = HEAPU8.slice(bytes, bytes + size);
  var url = URL.createObjectURL(new Blob([data], {type: "application/octet-stream"}));
  var a = document.createElement("a");
  a.href = url;
  a.download = UTF8ToString(name);
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
  if (Module.onReplaySaved) Module.onReplaySaved(a.download, size);
});

void DownloadReplay(const std::string& bytes) {
  char name[64];
  std::time_t now = std::time(nullptr);
  std::tm* tm = std::localtime(&now);
  if (!tm || !std::strftime(name, sizeof name, "soulrope-%Y%m%d-%H%M%S.replay", tm)) std::strcpy(name, "soulrope.replay");
  soulrope_download_replay(bytes.data(), static_cast<int>(bytes.size()), name);
}

void Fail(const std::string& why) {
  emscripten_log(EM_LOG_ERROR, "soulrope: %s", why.c_str());
  EM_ASM({ if (Module.onGameError) Module.onGameError(UTF8ToString($0)); }, why.c_str());
}

}  // namespace

extern "C" {

// The run summary as JSON, for the page's tests.
EMSCRIPTEN_KEEPALIVE const char* soulrope_state() {
  gState = gGame ? gGame->StateJson() : "{}";
  return gState.c_str();
}

// The page's own way to keep this session's replay (a long press on the
// settings button does the same): the browser downloads it.
EMSCRIPTEN_KEEPALIVE void soulrope_save_replay() {
  if (gGame) gGame->SaveReplay();
}

// The page was hidden or shown again.
EMSCRIPTEN_KEEPALIVE void soulrope_set_visible(int visible) {
  if (gGame) gGame->SetVisible(visible != 0);
}

// The phone's safe area, in CSS pixels (the page measures env(safe-area-inset-*)).
EMSCRIPTEN_KEEPALIVE void soulrope_set_safe_area(float left, float top, float right, float bottom) {
  const float k = static_cast<float>(emscripten_get_device_pixel_ratio());
  if (gGame) gGame->SetSafeArea(left * k, top * k, right * k, bottom * k);
}

}  // extern "C"

int main(int argc, char** argv) {
  std::string error;
  // A phone's GPU may not fill its screen sixty times a second: the page's
  // picture follows the frame time unless ?fixed-resolution says otherwise.
  gOptions.adaptiveResolution = true;
  if (!app::ParseOptions(argc, argv, &gOptions, &error)) Fail(error);
  gOptions.headless = false;
  gSession = new app::Session();
  if (!gSession->Open(gOptions, &error)) {
    Fail(error);
    return 1;
  }
  view::TextAtlas font;
  const app::EmbeddedFile* baked = app::FindEmbedded("font.atlas");
  if (!baked || !font.LoadBaked(baked->data, baked->size, &error)) {
    Fail(baked ? error : "the build carries no font");
    return 1;
  }
  gGame = new app::WindowGame(*gSession, gOptions);
  gGame->onSaveReplay = DownloadReplay;
  if (!gGame->Open(font, &error)) {
    Fail(error);
    return 1;
  }
  gGame->SetPixelRatio(static_cast<float>(emscripten_get_device_pixel_ratio()));
  EM_ASM({ if (Module.onGameReady) Module.onGameReady(); });
  emscripten_set_main_loop_arg(Frame, nullptr, 0, 1);
  return 0;
}
