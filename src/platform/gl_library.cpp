// OpenGL functions through libepoxy, opened on first use (see gl_library.h).
//
// The engine is not linked against libepoxy: this file defines every
// OpenGL function the renderer calls, under OpenGL's own name and with the
// signature <GL/glcorearb.h> declares (the compiler checks each), as a
// forwarder through libepoxy's pointer for it ("epoxy_glBindTexture"),
// looked up with dlsym when libepoxy is first opened. Each call reads the
// pointer afresh: libepoxy resolves the real function on its first call and
// puts it there.
//
// Calling another OpenGL function takes one line in ORVENDA_GL_FUNCTIONS:
//   X(result type, name, (parameters as declared), (arguments), answer)
// where the answer is what the forwarder gives without libepoxy: what
// OpenGL answers on failure, after clearing the outputs (the first value
// of a query); empty for functions without result. A function missing from
// the table is an undefined reference at link time, so none can be
// forgotten.
#include "platform/gl_library.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/lazy_library.h"

namespace {

using lazy_answers::clearOutputs;
using lazy_answers::clearText;

// Object names that were asked for: none made.
void clearNames(GLsizei count, GLuint* names) {
  for (GLsizei i = 0; names != nullptr && i < count; ++i) names[i] = 0;
}

}  // namespace

// clang-format off
#define ORVENDA_GL_FUNCTIONS(X) \
  X(void, glActiveTexture, (GLenum texture), (texture), ) \
  X(void, glAttachShader, (GLuint program, GLuint shader), (program, shader), ) \
  X(void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer), ) \
  X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer), ) \
  X(void, glBindSampler, (GLuint unit, GLuint sampler), (unit, sampler), ) \
  X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture), ) \
  X(void, glBindVertexArray, (GLuint array), (array), ) \
  X(void, glBlendEquation, (GLenum mode), (mode), ) \
  X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor), ) \
  X(void, glBlitFramebuffer, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter), (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter), ) \
  X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), (target, size, data, usage), ) \
  X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data), (target, offset, size, data), ) \
  X(GLenum, glCheckFramebufferStatus, (GLenum target), (target), 0) \
  X(void, glClear, (GLbitfield mask), (mask), ) \
  X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha), ) \
  X(void, glCompileShader, (GLuint shader), (shader), ) \
  X(GLuint, glCreateProgram, (void), (), 0) \
  X(GLuint, glCreateShader, (GLenum type), (type), 0) \
  X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers), ) \
  X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), (n, framebuffers), ) \
  X(void, glDeleteProgram, (GLuint program), (program), ) \
  X(void, glDeleteSamplers, (GLsizei count, const GLuint* samplers), (count, samplers), ) \
  X(void, glDeleteShader, (GLuint shader), (shader), ) \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures), ) \
  X(void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays), (n, arrays), ) \
  X(void, glDisable, (GLenum cap), (cap), ) \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count), ) \
  X(void, glEnable, (GLenum cap), (cap), ) \
  X(void, glEnableVertexAttribArray, (GLuint index), (index), ) \
  X(void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), (target, attachment, textarget, texture, level), ) \
  X(void, glGenBuffers, (GLsizei n, GLuint* buffers), (n, buffers), clearNames(n, buffers)) \
  X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers), (n, framebuffers), clearNames(n, framebuffers)) \
  X(void, glGenSamplers, (GLsizei count, GLuint* samplers), (count, samplers), clearNames(count, samplers)) \
  X(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures), clearNames(n, textures)) \
  X(void, glGenVertexArrays, (GLsizei n, GLuint* arrays), (n, arrays), clearNames(n, arrays)) \
  X(GLenum, glGetError, (void), (), GL_INVALID_OPERATION) \
  X(void, glGetIntegerv, (GLenum pname, GLint* data), (pname, data), clearOutputs(data)) \
  X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params), (program, pname, params), clearOutputs(params)) \
  X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog), (shader, bufSize, length, infoLog), (clearOutputs(length), clearText(infoLog, bufSize))) \
  X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params), (shader, pname, params), clearOutputs(params)) \
  X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, void* pixels), (target, level, format, type, pixels), ) \
  X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name), (program, name), -1) \
  X(void, glLinkProgram, (GLuint program), (program), ) \
  X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param), ) \
  X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels), (x, y, width, height, format, type, pixels), ) \
  X(void, glSamplerParameteri, (GLuint sampler, GLenum pname, GLint param), (sampler, pname, param), ) \
  X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), ) \
  X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length), (shader, count, string, length), ) \
  X(void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels), (target, level, internalformat, width, height, border, format, type, pixels), ) \
  X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param), ) \
  X(void, glTexParameteriv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params), ) \
  X(void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels), ) \
  X(void, glUniform1f, (GLint location, GLfloat v0), (location, v0), ) \
  X(void, glUniform1i, (GLint location, GLint v0), (location, v0), ) \
  X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1), ) \
  X(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2), (location, v0, v1, v2), ) \
  X(void, glUseProgram, (GLuint program), (program), ) \
  X(void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer), (index, size, type, normalized, stride, pointer), ) \
  X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), )
// clang-format on

namespace {

enum Function {
#define ORVENDA_GL_ENUM(result, name, parameters, arguments, answer) kFunction_##name,
  ORVENDA_GL_FUNCTIONS(ORVENDA_GL_ENUM)
#undef ORVENDA_GL_ENUM
      kFunctionCount
};

constexpr CLazyLibraries::Function kFunctions[kFunctionCount] = {
#define ORVENDA_GL_ENTRY(result, name, parameters, arguments, answer) {0, "epoxy_" #name},
    ORVENDA_GL_FUNCTIONS(ORVENDA_GL_ENTRY)
#undef ORVENDA_GL_ENTRY
};

CLazyLibraries& epoxy() {
  // Never destroyed: static objects may call OpenGL from their destructors,
  // after this one's would have run.
  static CLazyLibraries* const libraries =
      new CLazyLibraries("libepoxy", "OpenGL cannot be used", {"libepoxy.so.0"}, kFunctions, kFunctionCount);
  return *libraries;
}

}  // namespace

// The forwarders stay inside the program (no library binds to them).
#pragma GCC visibility push(hidden)
#define ORVENDA_GL_FORWARDER(result, name, parameters, arguments, answer)                 \
  extern "C" result APIENTRY name parameters {                                            \
    auto* const entry = static_cast<decltype(&name)*>(epoxy().resolve(kFunction_##name)); \
    if (entry == nullptr) return answer;                                                  \
    const auto function = *entry;                                                         \
    return function arguments;                                                            \
  }
ORVENDA_GL_FUNCTIONS(ORVENDA_GL_FORWARDER)
#undef ORVENDA_GL_FORWARDER
#pragma GCC visibility pop

bool isOpenGlLoaderAvailable() { return epoxy().isAvailable(); }

std::string openGlLoaderLoadFailure() { return epoxy().failure(); }

std::vector<std::string> getOpenGlLoaderNames() { return epoxy().names(); }


// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>

namespace {

// GLX's two handle types, as <GL/glx.h> defines them (that header brings
// the old OpenGL header, which clashes with the core one above).
using GLXContext = struct __GLXcontextRec*;
using GLXDrawable = XID;

enum PartsFunction {
  kGetCurrentContext,
  kGetCurrentDisplay,
  kGetCurrentDrawable,
  kCopySubBuffer,
  kHasGlxExtension,
  kSetErrorHandler,
  kSync,
  kPartsFunctionCount
};

// libepoxy's GLX entries are pointers to the functions (as for OpenGL's);
// its extension check and Xlib's are functions.
constexpr CLazyLibraries::Function kPartsFunctions[kPartsFunctionCount] = {
    {0, "epoxy_glXGetCurrentContext"}, {0, "epoxy_glXGetCurrentDisplay"}, {0, "epoxy_glXGetCurrentDrawable"},
    {0, "epoxy_glXCopySubBufferMESA"}, {0, "epoxy_has_glx_extension"},    {1, "XSetErrorHandler"},
    {1, "XSync"},
};

CLazyLibraries& glxParts() {
  static CLazyLibraries* const libraries =
      new CLazyLibraries("GLX", "frames are shown whole", {"libepoxy.so.0", "libX11.so.6"}, kPartsFunctions,
                         kPartsFunctionCount);
  return *libraries;
}

template <class Function>
Function* entryOf(PartsFunction index) {
  auto* const entry = static_cast<Function**>(glxParts().resolve(index));
  return entry != nullptr ? *entry : nullptr;
}

template <class Function>
Function* functionOf(PartsFunction index) {
  return reinterpret_cast<Function*>(glxParts().resolve(index));
}

// X errors that came while parts were put on screen.
int refusedParts = 0;
int countRefusal(Display*, XErrorEvent*) {
  ++refusedParts;
  return 0;
}

}  // namespace

void setOpenGlLoaderNames(const std::vector<std::string>& names) {
  epoxy().setNames(names);
  // The entries for showing parts come from libepoxy too: a machine played
  // without it has none of them either.
  // A list that restores the soname restores them too.
  glxParts().setNames(names.size() == 1 ? std::vector<std::string>{names.front(), "libX11.so.6"}
                                        : std::vector<std::string>{});
}

bool canShowBackBufferParts(void* context) {
  // GLX is there only under SDL's X11 driver; elsewhere nothing is opened.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (context == nullptr || driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
  auto* const currentContext = entryOf<GLXContext()>(kGetCurrentContext);
  auto* const currentDisplay = entryOf<Display*()>(kGetCurrentDisplay);
  auto* const hasExtension = functionOf<bool(Display*, int, const char*)>(kHasGlxExtension);
  if (currentContext == nullptr || currentDisplay == nullptr || hasExtension == nullptr) return false;
  // SDL's handle of a GLX context is the GLXContext itself.
  if (currentContext() != static_cast<GLXContext>(context)) return false;
  Display* const display = currentDisplay();
  return display != nullptr && hasExtension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer");
}

bool showBackBufferParts(const std::vector<int>& parts) {
  auto* const currentDisplay = entryOf<Display*()>(kGetCurrentDisplay);
  auto* const currentDrawable = entryOf<GLXDrawable()>(kGetCurrentDrawable);
  auto* const copy = entryOf<void(Display*, GLXDrawable, int, int, int, int)>(kCopySubBuffer);
  auto* const setErrorHandler = functionOf<XErrorHandler(XErrorHandler)>(kSetErrorHandler);
  auto* const sync = functionOf<int(Display*, Bool)>(kSync);
  if (currentDisplay == nullptr || currentDrawable == nullptr || copy == nullptr || setErrorHandler == nullptr ||
      sync == nullptr)
    return true;
  Display* const display = currentDisplay();
  const GLXDrawable drawable = currentDrawable();
  if (display == nullptr) return true;
  // Xlib's own answer to a refusal ends the program: the refusals are
  // counted instead, and the wait makes them arrive before the handler goes.
  refusedParts = 0;
  const XErrorHandler previous = setErrorHandler(countRefusal);
  for (size_t i = 0; i + 3 < parts.size(); i += 4)
    copy(display, drawable, parts[i], parts[i + 1], parts[i + 2], parts[i + 3]);
  sync(display, False);
  setErrorHandler(previous);
  return refusedParts != 0;
}
