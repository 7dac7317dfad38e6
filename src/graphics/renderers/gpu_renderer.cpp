#include "graphics/renderers/gpu_renderer.h"

#include <SDL.h>
// The OpenGL functions are defined by the platform layer, which opens
// libepoxy to find them when the renderer starts.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/blend_modes.h"
#include "graphics/changed_places.h"
#include "graphics/layer_factory.h"
#include "graphics/picture_fit.h"
#include "graphics/renderers/gpu_surface.h"
#include "platform/gl_library.h"

namespace {

SDL_Window* sdlWindow(const CWindowHandle& window) { return static_cast<SDL_Window*>(window.getNative()); }

constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord0;
layout(location = 2) in vec2 texCoord1;
uniform vec2 targetSize;
out vec2 coord0;
out vec2 coord1;
void main() {
  coord0 = texCoord0;
  coord1 = texCoord1;
  // Target row 0 is framebuffer row 0: framebuffers hold pictures top row
  // first, like the processor copies, and only presenting turns them over.
  gl_Position = vec4(position / targetSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 coord0;
in vec2 coord1;
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform float alpha;
uniform bool modulateAlpha;
uniform bool useSecond;
uniform bool fadeToNeutral;
uniform vec3 neutral;
uniform bool alphaTarget;
out vec4 result;
void main() {
  vec4 c = texture(texture0, coord0);
  if (modulateAlpha) c.a *= alpha;
  if (useSecond) {
    vec4 m = texture(texture1, coord1);
    c.rgb = min(c.rgb + m.rgb, vec3(1.0));
    c.a *= m.a;
  }
  if (fadeToNeutral) c.rgb = c.rgb * c.a + neutral * (1.0 - c.a);
  // An 8-bit target keeps only one channel: it stores what would have been
  // the alpha, blended with the same factors.
  result = alphaTarget ? vec4(c.a, 0.0, 0.0, c.a) : c;
}
)";

GLuint compileShader(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "OpenGL shader does not compile: %s", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Places of more than this many pieces are drawn and shown as the one
// rectangle around them.
constexpr size_t kMostPlaces = 16;

// The scene pixels a quad may change: those whose centres lie inside it,
// with one pixel to spare on each side for the rasteriser's rounding of the
// corners. A quad with corners beyond any scene (or not numbers) may change
// everything.
CRect placeOfQuad(const CGpuRenderer::CQuad& quad) {
  float left = quad.corners[0].x;
  float right = left;
  float top = quad.corners[0].y;
  float bottom = top;
  for (const CGpuRenderer::CVertex& corner : quad.corners) {
    left = std::min(left, corner.x);
    right = std::max(right, corner.x);
    top = std::min(top, corner.y);
    bottom = std::max(bottom, corner.y);
  }
  constexpr float kFar = 1 << 24;
  if (!(left >= -kFar && top >= -kFar && right <= kFar && bottom <= kFar)) {
    constexpr int kEverything = 1 << 24;
    return CRect(-kEverything, -kEverything, kEverything, kEverything, false);
  }
  // Right and bottom are inclusive: ceil(right) - 1, plus the pixel to spare.
  return CRect(static_cast<int>(std::floor(left)) - 1, static_cast<int>(std::floor(top)) - 1,
               static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)), false);
}

GLenum glFactorOf(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SourceColour: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSourceColour: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SourceAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::TargetColour: return GL_DST_COLOR;
    case BlendFactor::OneMinusTargetColour: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::TargetAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusTargetAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

GLenum glEquationOf(BlendEquation equation) {
  switch (equation) {
    case BlendEquation::Add: return GL_FUNC_ADD;
    case BlendEquation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendEquation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
  }
  return GL_FUNC_ADD;
}

}  // namespace

struct CGpuRenderer::CProgram {
  GLuint name = 0;
  GLint targetSize = -1;
  GLint alpha = -1;
  GLint modulateAlpha = -1;
  GLint useSecond = -1;
  GLint fadeToNeutral = -1;
  GLint neutral = -1;
  GLint alphaTarget = -1;
};

CGpuRenderer::CGpuRenderer() = default;

CGpuRenderer::~CGpuRenderer() { takeDown(); }

void CGpuRenderer::setContextVersion(int major, int minor) {
  contextMajor_ = major;
  contextMinor_ = minor;
}

bool CGpuRenderer::makeCurrent() {
  if (context_ == nullptr) return true;
  if (SDL_GL_GetCurrentContext() == context_) return false;
  return SDL_GL_MakeCurrent(sdlWindow(window_), context_) != 0;
}

void CGpuRenderer::releaseCurrent() {
  if (context_ != nullptr && SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(sdlWindow(window_), nullptr);
}

void CGpuRenderer::takeDown() {
  if (context_ != nullptr && !makeCurrent()) {
    if (program_ != nullptr && program_->name != 0) glDeleteProgram(program_->name);
    if (vertexBuffer_ != 0) glDeleteBuffers(1, &vertexBuffer_);
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
    if (pointSampler_ != 0) glDeleteSamplers(1, &pointSampler_);
    if (linearSampler_ != 0) glDeleteSamplers(1, &linearSampler_);
    if (sceneFramebuffer_ != 0) glDeleteFramebuffers(1, &sceneFramebuffer_);
    if (sceneTexture_ != 0) glDeleteTextures(1, &sceneTexture_);
  }
  if (context_ != nullptr) {
    releaseCurrent();
    SDL_GL_DeleteContext(context_);
  }
  context_ = nullptr;
  if (refitWindow_ != nullptr) SDL_DestroyWindow(static_cast<SDL_Window*>(refitWindow_));
  refitWindow_ = nullptr;
  program_.reset();
  vertexBuffer_ = vertexArray_ = pointSampler_ = linearSampler_ = 0;
  sceneFramebuffer_ = sceneTexture_ = 0;
  window_ = CWindowHandle();
  width_ = height_ = 0;
  renderTarget_ = nullptr;
  deviceLost_ = false;
  copySubBuffer_ = false;
}

bool CGpuRenderer::readDrawableSize(CWindowHandle handle, int& width, int& height) {
  SDL_Window* const window = sdlWindow(handle);
  SDL_GL_GetDrawableSize(window, &width, &height);
  if (width >= 1 && height >= 1) return false;
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) == 0) return true;
  SDL_RestoreWindow(window);
  SDL_GL_GetDrawableSize(window, &width, &height);
  return width < 1 || height < 1;
}

bool CGpuRenderer::isSoftwareRasteriserName(const std::string& rendererName) {
  std::string name = rendererName;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast"}) {
    if (name.find(rasteriser) != std::string::npos) return true;
  }
  return false;
}

bool CGpuRenderer::initialize(CWindowHandle window) {
  failureReason_.clear();
  refusedSoftwareRasteriser_ = false;
  if (!window) {
    failureReason_ = "no window";
    return true;
  }
  // Once made, the context stays: the textures of every surface live in it.
  // Initialising again moves it to the window and sizes the scene anew.
  if (context_ != nullptr) return resetForWindow(window);
  int width = 0;
  int height = 0;
  if (readDrawableSize(window, width, height)) {
    failureReason_ = "the window has no drawable area";
    return true;
  }
  // Context attributes are process-wide in SDL and read when the context is
  // made.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, contextMajor_);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, contextMinor_);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  context_ = SDL_GL_CreateContext(sdlWindow(window));
  if (context_ == nullptr) {
    failureReason_ = "no OpenGL " + std::to_string(contextMajor_) + "." + std::to_string(contextMinor_) +
                     " core context (" + SDL_GetError() + ")";
    return true;
  }
  window_ = window;
  // Which rasteriser draws is known before anything is built on the context
  // (and before libepoxy is loaded): glGetString comes from the context's
  // own library, which SDL made current with it.
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const GLubyte* name = getString != nullptr ? getString(GL_RENDERER) : nullptr;
  rendererName_ = name != nullptr ? reinterpret_cast<const char*>(name) : "";
  int accelerated = 1;
  const bool software = isSoftwareRasteriserName(rendererName_) ||
                        (SDL_GL_GetAttribute(SDL_GL_ACCELERATED_VISUAL, &accelerated) == 0 && accelerated == 0);
  if (software && !acceptSoftwareRasteriser_) {
    takeDown();
    refusedSoftwareRasteriser_ = true;
    failureReason_ = "OpenGL here is the software rasteriser \"" + rendererName_ + "\"";
    return true;
  }
  // The functions are looked up once a context exists: a video driver
  // without OpenGL never loads libepoxy.
  if (!isOpenGlLoaderAvailable()) {
    takeDown();
    failureReason_ = openGlLoaderLoadFailure();
    return true;
  }
  // A context older than 3.0 has no version numbers to give: it stays 0.
  GLint major = 0;
  GLint minor = 0;
  if (!makeCurrent()) {
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
  }
  if (major * 10 + minor < contextMajor_ * 10 + contextMinor_) {
    takeDown();
    failureReason_ = "the OpenGL context is version " + std::to_string(major) + "." + std::to_string(minor) +
                     ", below " + std::to_string(contextMajor_) + "." + std::to_string(contextMinor_);
    return true;
  }
  // The frame pacer alone decides when frames are shown: waiting for the
  // vertical blank as well would stall a 60 Hz pacer on displays of other
  // rates and double the wait when a frame is late.
  SDL_GL_SetSwapInterval(0);
  width_ = width;
  height_ = height;
  copySubBuffer_ = canShowBackBufferParts(context_);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  if (buildProgram() || buildScene()) {
    takeDown();
    failureReason_ = "the OpenGL shaders or the scene framebuffer cannot be made";
    return true;
  }
  // Pictures come as rows of bytes without padding between rows.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBlendEquation(GL_FUNC_ADD);
  if (bindCurrentTarget() || glGetError() != GL_NO_ERROR) {
    takeDown();
    failureReason_ = "OpenGL reports an error as drawing starts";
    return true;
  }
  return false;
}

bool CGpuRenderer::buildProgram() {
  const GLuint vertex = compileShader(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, kFragmentShader);
  program_ = std::make_unique<CProgram>();
  if (vertex == 0 || fragment == 0) {
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    return true;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "OpenGL shaders do not link");
    glDeleteProgram(program);
    return true;
  }
  program_->name = program;
  program_->targetSize = glGetUniformLocation(program, "targetSize");
  program_->alpha = glGetUniformLocation(program, "alpha");
  program_->modulateAlpha = glGetUniformLocation(program, "modulateAlpha");
  program_->useSecond = glGetUniformLocation(program, "useSecond");
  program_->fadeToNeutral = glGetUniformLocation(program, "fadeToNeutral");
  program_->neutral = glGetUniformLocation(program, "neutral");
  program_->alphaTarget = glGetUniformLocation(program, "alphaTarget");
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "texture0"), 0);
  glUniform1i(glGetUniformLocation(program, "texture1"), 1);

  glGenVertexArrays(1, &vertexArray_);
  glBindVertexArray(vertexArray_);
  glGenBuffers(1, &vertexBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(CVertex) * 4, nullptr, GL_STREAM_DRAW);
  for (GLuint i = 0; i < 3; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, 2, GL_FLOAT, GL_FALSE, sizeof(CVertex),
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(i * 2 * sizeof(float))));
  }

  glGenSamplers(1, &pointSampler_);
  glGenSamplers(1, &linearSampler_);
  for (GLuint sampler : {pointSampler_, linearSampler_}) {
    const GLint filter = sampler == linearSampler_ ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  // The second texture (mask or rule picture) is always point sampled.
  glBindSampler(1, pointSampler_);
  return false;
}

bool CGpuRenderer::buildScene() {
  if (sceneTexture_ == 0) glGenTextures(1, &sceneTexture_);
  glBindTexture(GL_TEXTURE_2D, sceneTexture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  if (sceneFramebuffer_ == 0) glGenFramebuffers(1, &sceneFramebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFramebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneTexture_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return true;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  return false;
}

bool CGpuRenderer::bindCurrentTarget() {
  GLuint framebuffer = sceneFramebuffer_;
  int width = width_;
  int height = height_;
  bool alphaTarget = false;
  if (renderTarget_ != nullptr) {
    auto* surface = dynamic_cast<CGpuSurface*>(renderTarget_);
    if (surface == nullptr || surface->getRenderer() != this || surface->getFramebuffer() == 0) return true;
    framebuffer = surface->getFramebuffer();
    width = surface->getTextureWidth();
    height = surface->getTextureHeight();
    alphaTarget = surface->getPixelBits() == ISurface::PIXEL_BITS_8;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
  glUseProgram(program_->name);
  glUniform2f(program_->targetSize, static_cast<float>(width), static_cast<float>(height));
  glUniform1i(program_->alphaTarget, alphaTarget ? 1 : 0);
  return false;
}

void CGpuRenderer::beginFrame() {
  // Between frames no row of any surface is held.
  const std::set<CGpuSurface*> release = std::move(copiesToRelease_);
  copiesToRelease_.clear();
  for (CGpuSurface* surface : release) surface->releaseCopy();
  ++frameCount_;
  inFrame_ = true;
  if (makeCurrent()) return;
  if (deviceLost_ && reset()) return;
  // A target that cannot be drawn into stays unbound: the frame's draws
  // then go nowhere, as they would on a lost device.
  (void)bindCurrentTarget();
}

bool CGpuRenderer::CSceneStep::operator==(const CSceneStep& o) const {
  if (clear || o.clear) return clear == o.clear;
  const CQuad& a = quad;
  const CQuad& b = o.quad;
  // Stamps are never shared between surfaces, so equal stamps also mean the
  // same surface even if its address was reused.
  if (textureStamp != o.textureStamp || secondStamp != o.secondStamp || a.texture != b.texture ||
      a.secondTexture != b.secondTexture || a.alpha != b.alpha || a.blendMode != b.blendMode || a.linear != b.linear)
    return false;
  for (int i = 0; i < 4; ++i) {
    const CVertex& p = a.corners[i];
    const CVertex& q = b.corners[i];
    if (p.x != q.x || p.y != q.y || p.u != q.u || p.v != q.v || p.u1 != q.u1 || p.v1 != q.v1) return false;
  }
  return true;
}

void CGpuRenderer::releasePending(size_t from) {
  for (size_t i = from; i < steps_.size(); ++i) {
    if (steps_[i].clear) continue;
    // drawQuad took only this renderer's textures into a step.
    static_cast<CGpuSurface*>(steps_[i].quad.texture)->setPendingRead(false);
    if (steps_[i].quad.secondTexture != nullptr)
      static_cast<CGpuSurface*>(steps_[i].quad.secondTexture)->setPendingRead(false);
  }
}

void CGpuRenderer::drawPendingScene() {
  if (drawnSteps_ < steps_.size() && !drawSteps(nullptr)) sceneDrawn_ = true;
}

bool CGpuRenderer::drawSteps(const std::vector<CRect>* places) {
  if (makeCurrent() || program_ == nullptr) return true;
  // The steps may make surfaces call back here (a render target drawn into
  // is touched): they are marked drawn first.
  const size_t from = drawnSteps_;
  const size_t to = steps_.size();
  drawnSteps_ = to;
  releasePending(from);
  ISurface* const target = renderTarget_;
  renderTarget_ = nullptr;
  if (places == nullptr) {
    for (size_t i = from; i < to; ++i) {
      if (steps_[i].clear) {
        clearSceneNow();
      } else {
        drawQuadNow(steps_[i].quad);
      }
    }
  } else {
    // Each place starts from the frame's clear and takes every quad that
    // touches it, in order: inside it the scene becomes what a whole
    // composition makes, pixel for pixel, since a pixel depends only on the
    // quads that cover it.
    glEnable(GL_SCISSOR_TEST);
    for (const CRect& place : *places) {
      glScissor(place.getX(), place.getY(), place.getWidth(), place.getHeight());
      for (const CSceneStep& step : steps_) {
        if (step.clear) {
          clearSceneNow();
          continue;
        }
        CRect hit;
        hit.setIntersection(step.place, place);
        if (hit.hasArea()) drawQuadNow(step.quad);
      }
    }
    glDisable(GL_SCISSOR_TEST);
  }
  renderTarget_ = target;
  (void)bindCurrentTarget();  // as in beginFrame
  return false;
}

std::vector<CRect> CGpuRenderer::differingPlaces() const {
  const CRect bounds(0, 0, width_, height_, true);
  return changedPlaces(
      steps_, shownSteps_, [](const CSceneStep& a, const CSceneStep& b) { return a == b; },
      [&bounds](const CSceneStep& step) {
        CRect inside;
        inside.setIntersection(step.place, bounds);
        return inside;
      },
      kMostPlaces);
}

bool CGpuRenderer::refitWindowBuffer() {
  // Mesa's software rasteriser on X (and so any game drawn without a
  // graphics driver) reads the window's size for its back buffer only when
  // the context is bound to the window anew, or first draws there after a
  // swap. A window resized after that keeps a back buffer of its old size:
  // the next frame would be put into the window at that size, in the
  // wrong place, beside what the window showed before, and stay so while
  // the game changes nothing. Binding the context to another drawable and
  // back makes it read the size again; where the window system follows
  // the size by itself, this costs two binds.
  if (refitWindow_ == nullptr)
    refitWindow_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (refitWindow_ == nullptr) return false;  // the frame is put there as it is
  (void)SDL_GL_MakeCurrent(static_cast<SDL_Window*>(refitWindow_), context_);
  if (SDL_GL_MakeCurrent(sdlWindow(window_), context_) == 0) return false;
  // Current on neither window: the next makeCurrent tries the game's again.
  SDL_GL_MakeCurrent(sdlWindow(window_), nullptr);
  return true;
}

void CGpuRenderer::showWhole(int windowWidth, int windowHeight) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, windowWidth, windowHeight);
  if (windowWidth != width_ || windowHeight != height_) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFramebuffer_);
  // The scene holds its top row first; the window's row 0 is its bottom.
  glBlitFramebuffer(0, 0, width_, height_, 0, windowHeight, width_, windowHeight - height_, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  SDL_GL_SwapWindow(sdlWindow(window_));
  lastShownPlaces_.assign(1, CRect(0, 0, windowWidth, windowHeight, true));
}

void CGpuRenderer::showPlaces(std::vector<CRect> places, int windowWidth, int windowHeight) {
  // The scene may still be larger than a window that just shrank.
  const CRect window(0, 0, windowWidth, windowHeight, true);
  for (CRect& place : places) place.setIntersection(place, window);
  std::erase_if(places, [](const CRect& place) { return !place.hasArea(); });
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFramebuffer_);
  for (const CRect& place : places) {
    const int x = place.getX();
    const int y = place.getY();
    glBlitFramebuffer(x, y, x + place.getWidth(), y + place.getHeight(), x, windowHeight - y, x + place.getWidth(),
                      windowHeight - y - place.getHeight(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  // The window system sizes the back buffer anew after a swap, from the
  // window's size at that moment; a resize it saw before we did could leave
  // a place outside the buffer, which the X server refuses: the next frame
  // is then shown whole.
  std::vector<int> parts;
  for (const CRect& place : places) {
    parts.insert(parts.end(), {place.getX(), windowHeight - place.getY() - place.getHeight(), place.getWidth(),
                               place.getHeight()});
  }
  if (showBackBufferParts(parts)) redrawAll_ = true;
  lastShownPlaces_ = places;
}

void CGpuRenderer::endFrame() {
  inFrame_ = false;
  if (deviceLost_ || makeCurrent()) return;
  int windowWidth = 0;
  int windowHeight = 0;
  SDL_GL_GetDrawableSize(sdlWindow(window_), &windowWidth, &windowHeight);
  const bool sameWindow = !redrawAll_ && windowWidth == shownWidth_ && windowHeight == shownHeight_;
  if (shownWidth_ > 0 && (windowWidth != shownWidth_ || windowHeight != shownHeight_)) refitPending_ = true;
  const bool fromClear = !steps_.empty() && steps_.front().clear;
  // Nothing asked for and nothing drawn: the window shows the scene as is.
  if (sameWindow && !sceneDrawn_ && steps_.empty()) return;
  // Only a list that starts from a clear defines the whole scene; without
  // one the quads land on what the scene holds, and all of it is shown.
  const bool inPlaces = sameWindow && fromClear && !shownSteps_.empty();
  std::vector<CRect> places;
  if (inPlaces) {
    places = differingPlaces();
    if (places.empty() && !sceneDrawn_) {
      // The scene would come out as the window already shows it.
      releasePending(drawnSteps_);
      steps_.clear();
      drawnSteps_ = 0;
      return;
    }
  }
  // Quads drawn in the middle of the frame (a picture they read was about to
  // change) drew the scene whole from its clear: the rest follows whole.
  if (inPlaces && !sceneDrawn_) {
    (void)drawSteps(&places);  // without the context nothing can be shown anyway
  } else {
    drawPendingScene();
  }
  if (fromClear) {
    shownSteps_.swap(steps_);
  } else if (!steps_.empty()) {
    shownSteps_.clear();
  }
  steps_.clear();
  drawnSteps_ = 0;
  sceneDrawn_ = false;
  redrawAll_ = false;
  shownWidth_ = windowWidth;
  shownHeight_ = windowHeight;
  if ((inPlaces && places.empty()) || !canScaleInto(windowWidth, windowHeight)) {
    // A window over the bound is not drawn into (its buffers would take
    // the memory the bound keeps); once it is smaller its new size has it
    // shown whole.
    (void)bindCurrentTarget();  // as in beginFrame
    return;
  }
  if (refitPending_) {
    if (refitWindowBuffer()) {
      // Shown at the next frame, once the context is back on the window.
      redrawAll_ = true;
      return;
    }
    refitPending_ = false;
  }
  ++presentCount_;
  if (inPlaces && copySubBuffer_) {
    showPlaces(places, windowWidth, windowHeight);
  } else {
    showWhole(windowWidth, windowHeight);
  }
  (void)bindCurrentTarget();  // as in beginFrame
}

void CGpuRenderer::clear() {
  setRenderTarget(nullptr);
  if (makeCurrent() || sceneFramebuffer_ == 0) return;
  // The clear covers every quad still waiting: the scene starts here.
  releasePending(drawnSteps_);
  steps_.clear();
  drawnSteps_ = 0;
  CSceneStep step;
  step.clear = true;
  step.place = CRect(0, 0, width_, height_, true);
  steps_.push_back(step);
}

void CGpuRenderer::clearSceneNow() {
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFramebuffer_);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

void CGpuRenderer::setRenderTarget(ISurface* target) {
  renderTarget_ = target;
  if (makeCurrent() || program_ == nullptr) return;
  (void)bindCurrentTarget();  // as in beginFrame
}

void CGpuRenderer::captureScreen(const std::shared_ptr<ISurface>& destination) {
  if (destination == nullptr || makeCurrent() || sceneFramebuffer_ == 0) return;
  drawPendingScene();
  if (destination->create(width_, height_, ISurface::PIXEL_BITS_24, 0)) return;
  std::vector<uint8_t> pixels(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFramebuffer_);
  glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  (void)bindCurrentTarget();  // as in beginFrame
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  destination->lock();
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = destination->getLine(y);
    if (row != nullptr) std::memcpy(row, pixels.data() + rowBytes * static_cast<size_t>(y), rowBytes);
  }
  destination->unlock();
}

std::shared_ptr<ILayer> CGpuRenderer::createLayer() { return makeLayer(shared_from_this()); }

CGpuRenderer::CBlendState CGpuRenderer::blendStateOf(int alpha, int blendMode, ISurface::PIXEL_BITS textureBits,
                                                     bool hasSecond) {
  CBlendState state;
  // The second texture is a mask or a rule picture, which cuts the quad
  // through its alpha in every mode (blend_modes.h).
  const bool pictureHasAlpha = textureBits != ISurface::PIXEL_BITS_24;
  state.blend = alpha != 255 || blendMode != IDisplayObject::MODE_NORMAL || blendsWithPixelAlpha(pictureHasAlpha, hasSecond);
  state.modulateAlpha = alpha != 255;
  state.fadeToNeutral = fadesToNeutral(blendMode, alpha, pictureHasAlpha, hasSecond);
  return state;
}

bool CGpuRenderer::supportsBlendMode(int mode) const { return blendModeOf(mode) != nullptr; }

std::shared_ptr<ISurface> CGpuRenderer::createSurface() {
  return std::make_shared<CGpuSurface>(shared_from_this());
}

void CGpuRenderer::addRenderTarget(const ISurface* key, std::function<void()> onLost,
                                   std::function<void()> onReset) {
  lostHandlers_[key] = std::move(onLost);
  resetHandlers_[key] = std::move(onReset);
}

void CGpuRenderer::removeRenderTarget(const ISurface* key) {
  lostHandlers_.erase(key);
  resetHandlers_.erase(key);
}

bool CGpuRenderer::reset() {
  if (makeCurrent()) return true;
  drawPendingScene();
  redrawAll_ = true;
  // A reset handler re-creates its surface, which registers its handlers
  // again: walk copies so the maps may change underneath.
  const auto lost = lostHandlers_;
  for (const auto& [key, handler] : lost) {
    if (handler) handler();
  }
  deviceLost_ = false;
  const auto reset = resetHandlers_;
  for (const auto& [key, handler] : reset) {
    if (handler) handler();
  }
  return false;
}

bool CGpuRenderer::getWindowSize(int& width, int& height) const {
  width = height = 0;
  if (!window_) return false;
  SDL_GL_GetDrawableSize(sdlWindow(window_), &width, &height);
  return width > 0 && height > 0;
}

bool CGpuRenderer::canScaleInto(int width, int height) const {
  const int largest = maxTextureSize_ > 0 ? std::min(maxTextureSize_, CSurface::kMaxSide) : CSurface::kMaxSide;
  return canScaleIntoArea(width, height, largest);
}

bool CGpuRenderer::resetForWindow(CWindowHandle window) {
  if (!window || context_ == nullptr) return true;
  if (window != window_ && SDL_GL_MakeCurrent(sdlWindow(window), context_) != 0) return true;
  window_ = window;
  if (makeCurrent()) return true;
  int width = 0;
  int height = 0;
  if (readDrawableSize(window, width, height)) return true;
  // A window over the bound keeps the scene it had, and its size.
  if (!canScaleInto(width, height)) return true;
  drawPendingScene();
  width_ = width;
  height_ = height;
  const bool failed = buildScene();
  (void)bindCurrentTarget();  // as in beginFrame
  // The new scene starts black: the next frame is composed whole.
  redrawAll_ = true;
  return failed;
}

CGpuSurface* CGpuRenderer::drawableTexture(ISurface* surface) const {
  auto* own = dynamic_cast<CGpuSurface*>(surface);
  return own != nullptr && own->getRenderer() == this && own->getTexture() != 0 ? own : nullptr;
}

IQuadRenderer::CTexture CGpuRenderer::textureOf(const ISurface& surface) const {
  CTexture texture;
  const auto* own = dynamic_cast<const CGpuSurface*>(&surface);
  if (own == nullptr || own->getRenderer() != this) return texture;
  texture.drawable = own->getTexture() != 0;
  texture.renderTarget = own->isRenderTarget();
  texture.width = own->getTextureWidth();
  texture.height = own->getTextureHeight();
  return texture;
}

bool CGpuRenderer::download(ISurface& renderTarget, ISurface& destination) {
  auto* own = dynamic_cast<CGpuSurface*>(&renderTarget);
  if (own == nullptr || own->getRenderer() != this || !own->isRenderTarget()) return true;
  return own->download(destination);
}

void CGpuRenderer::drawQuad(const CQuad& quad) {
  CGpuSurface* texture = drawableTexture(quad.texture);
  if (texture == nullptr || !drawsBlendMode(quad.blendMode)) return;
  if (makeCurrent() || program_ == nullptr) return;
  if (renderTarget_ == nullptr && sceneFramebuffer_ != 0) {
    CSceneStep step;
    step.quad = quad;
    step.textureStamp = texture->getStamp();
    CGpuSurface* second = drawableTexture(quad.secondTexture);
    step.quad.secondTexture = second;
    step.secondStamp = second != nullptr ? second->getStamp() : 0;
    step.place = placeOfQuad(quad);
    texture->setPendingRead(true);
    if (second != nullptr) second->setPendingRead(true);
    steps_.push_back(step);
    return;
  }
  // Drawing into a render target: scene quads that read it must see it as
  // it was when they were asked for.
  if (auto* target = dynamic_cast<CGpuSurface*>(renderTarget_)) target->touch();
  drawQuadNow(quad);
}

void CGpuRenderer::drawQuadNow(const CQuad& quad) {
  // drawQuad let only this renderer's drawable textures through.
  auto* texture = static_cast<CGpuSurface*>(quad.texture);
  // A target that is not a render target is composed in software; a texture
  // cannot be read while it is being drawn into.
  if (renderTarget_ == texture || bindCurrentTarget()) return;
  CGpuSurface* second = drawableTexture(quad.secondTexture);
  if (second == renderTarget_) second = nullptr;
  texture->upload();
  if (second != nullptr) second->upload();

  const CBlendState state = blendStateOf(quad.alpha, quad.blendMode, texture->getPixelBits(), second != nullptr);
  const bool blend = state.blend;
  const bool fade = state.fadeToNeutral;

  glUseProgram(program_->name);
  glUniform1f(program_->alpha, static_cast<float>(quad.alpha) / 255.0f);
  glUniform1i(program_->modulateAlpha, state.modulateAlpha ? 1 : 0);
  glUniform1i(program_->useSecond, second != nullptr ? 1 : 0);
  glUniform1i(program_->fadeToNeutral, fade ? 1 : 0);
  const CBlendMode* mode = blendModeOf(quad.blendMode);
  if (mode == nullptr) return;  // refused in drawQuad
  const float neutral = fade ? static_cast<float>(mode->neutral) / 255.0f : 0.0f;
  glUniform3f(program_->neutral, neutral, neutral, neutral);

  if (blend) {
    glEnable(GL_BLEND);
    // The colour key is applied where the layer's texture is made.
    glBlendEquation(glEquationOf(mode->equation));
    glBlendFunc(glFactorOf(mode->sourceFactor), glFactorOf(mode->targetFactor));
  } else {
    glDisable(GL_BLEND);
  }

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture->getTexture());
  glBindSampler(0, quad.linear ? linearSampler_ : pointSampler_);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, second != nullptr ? second->getTexture() : 0);
  glActiveTexture(GL_TEXTURE0);

  glBindVertexArray(vertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad.corners, quad.corners);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}
