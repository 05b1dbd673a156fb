/*
 * Looks up the RectTransform on the image's own object, or null.
 */
#include "engine/Image.h"

#include "engine/GameObject.h"
#include "engine/RectTransform.h"

namespace engine {

RectTransform* Image::rect() const { return GetComponent<RectTransform>(); }

}  // namespace engine
