// Mesa's side of the 3D benchmark: the scene drawn off screen with the fixed
// function pipeline (one directional light, colour material, a modulated
// linear texture, a depth buffer). Each driver runs in a forked child, as
// Mesa picks its driver when the first context is made.
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/render3dscene.h"

namespace render3dbench {
namespace {

void loadTransposed(const Matrix &m) {
  float columns[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) columns[4 * j + i] = m[size_t(4 * i + j)];
  glLoadMatrixf(columns);
}

// In the child: one context of the driver the environment names, the scene
// drawn `reps` times a round with fixed-function lighting and texturing.
bool mesaMeasure(const Scene &scene, bool textured, int reps, MesaResult *out) {
  OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
  if (!context) return false;
  std::vector<uint32_t> pixels(size_t(Width) * Height);
  if (!OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, Width, Height)) return false;
  std::snprintf(out->renderer, sizeof out->renderer, "%s", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
  glViewport(0, 0, Width, Height);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float ambient[] = {0.2f, 0.2f, 0.2f, 1}, white[] = {1, 1, 1, 1}, towards[] = {0.3f, 0.5f, 0.81f, 0};
  const float grey[] = {0.5f, 0.5f, 0.5f, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_POSITION, towards);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, grey);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 16);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  GLuint texture = 0;
  if (textured) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, TextureSize, TextureSize, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 scene.texture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glMatrixMode(GL_PROJECTION);
  loadTransposed(scene.projection);
  glMatrixMode(GL_MODELVIEW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  std::vector<std::vector<GLuint>> zeroBased;
  for (const Sphere &s : scene.spheres) {
    zeroBased.emplace_back();
    for (uint32_t i : s.indices) zeroBased.back().push_back(i - 1);
  }
  auto frame = [&] {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (size_t k = 0; k < scene.spheres.size(); k++) {
      const Sphere &s = scene.spheres[k];
      loadTransposed(s.model);
      glVertexPointer(3, GL_FLOAT, 0, s.positions.data());
      glNormalPointer(GL_FLOAT, 0, s.normals.data());
      glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, s.colours.data());
      if (textured) glTexCoordPointer(2, GL_FLOAT, 0, s.texCoords.data());
      glDrawElements(GL_TRIANGLES, GLsizei(zeroBased[k].size()), GL_UNSIGNED_INT, zeroBased[k].data());
    }
    glFinish();
  };
  frame();
  out->seconds = secondsPerFrame(reps, frame);
  out->covered = coverage(pixels.data());
  bool clean = glGetError() == GL_NO_ERROR;
  if (texture) glDeleteTextures(1, &texture);
  OSMesaDestroyContext(context);
  return clean;
}

}  // namespace

// Runs mesaMeasure in a child with `settings` (NAME=value pairs) added to
// its environment.
bool mesaSecondsPerFrame(const Scene &scene, bool textured, int reps, const std::vector<const char *> &settings,
                         MesaResult *out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(fds[0]);
    for (const char *s : settings) putenv(const_cast<char *>(s));
    MesaResult r{};
    bool ok = mesaMeasure(scene, textured, reps, &r);
    _exit(ok && write(fds[1], &r, sizeof r) == ssize_t(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  ssize_t got = read(fds[0], out, sizeof *out);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got == ssize_t(sizeof *out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace render3dbench
