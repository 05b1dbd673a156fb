/*
 * Keeps one offscreen framebuffer with colour and depth storage, reused from frame to frame and
 * rebuilt when the scaled size changes. Begin picks the size and binds it; after a true result the
 * caller draws, then calls End to stretch the colour onto the default framebuffer. After a false
 * result End must be skipped.
 */
#include "view/WorldTarget.h"

#include <algorithm>
#include <cmath>

namespace view {

WorldTarget::~WorldTarget() { Release(); }

void WorldTarget::Release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteRenderbuffers(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
  // Zeroed names make a second call harmless, and a zero size matches no request, so the next
  // Begin rebuilds.
  fbo_ = color_ = depth_ = 0;
  w_ = h_ = 0;
}

bool WorldTarget::Begin(int width, int height, float fraction) {
  // The negated test also turns away NaN.
  if (broken_ || !(fraction < 0.999f)) return false;
  const int w = std::max(1, static_cast<int>(std::lround(width * fraction)));
  const int h = std::max(1, static_cast<int>(std::lround(height * fraction)));
  // Rounding can restore the full size: 100 x 100 at 0.998 gives 99.8, so 100 each way.
  if (w >= width && h >= height) return false;
  if (w != w_ || h != h_) {
    Release();
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &color_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      // Drawn at the full size from now on: softer was only ever an option.
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      Release();
      broken_ = true;
      return false;
    }
    w_ = w;
    h_ = h;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  return true;
}

void WorldTarget::End(int width, int height) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Depth stays behind; linear filtering is allowed for colour only.
  glBlitFramebuffer(0, 0, w_, h_, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace view
