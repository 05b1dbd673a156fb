#include "app/Embedded.h"

// Native builds read their files from the asset folder; the browser build
// links a generated table in place of this one.
namespace app {

const EmbeddedFile* FindEmbedded(std::string_view) { return nullptr; }

}  // namespace app
