// Lit, Gouraud-shaded and textured triangles per second at 640x480: the 3D
// module's whole pipeline (transformation, lighting, clip flags, primitive
// objects and the scan-line rasteriser into a Form through BitBlt) driven
// from C++ on a real heap, and the kernel image's renderer on the same
// scene, against Mesa's off-screen software rasterisers (render3dmesa.cpp)
// drawing the same spheres with the same matrices, light and texture, in
// the same run.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchheap.h"
#include "bench/render3dscene.h"
#include "tests/plugins/modulecall.h"

using namespace render3dbench;

namespace {

// Builds the module's input as heap objects by hand, renders each scene with it and prints the
// speed beside the other renderers' figures. setUpModule makes the objects once, settle draws
// frames and enlarges the working areas until one completes, and only then are repeated calls of
// moduleFrame timed. moduleFrame takes the spheres one by one through transforming, shading,
// clipping and object set-up before a single rasteriser call draws them together. ModuleFrame
// carries the objects between these steps, and its state array must be initialised again whenever
// an area in it is replaced.
const char *const ImagePath = "/tmp/plovex-bench-render3d.image";
// In a vertex, words 0 to 2 hold the position, 3 to 5 the normal, 6 and 7 the texture coordinates
// and 12 the packed colour, as setUpModule fills them; it leaves the others at zero.
constexpr int32_t VertexWords = 16;

// Heap objects as the image lays them out.

void *fn(const char *name) { return namedFunction(name, "Plovex3D"); }

oop words(const void *data, size_t count) {
  oop o = allocate(splObj(ClassBitmap), uint32_t(count));
  if (count) std::memcpy(firstByteOf(o), data, 4 * count);
  return o;
}
oop zeroWords(size_t count) { return allocate(splObj(ClassBitmap), uint32_t(count)); }
uint32_t *wordsIn(oop o) { return reinterpret_cast<uint32_t *>(firstByteOf(o)); }
oop array(const std::vector<oop> &elements) {
  oop a = allocate(splObj(ClassArray), uint32_t(elements.size()));
  for (size_t i = 0; i < elements.size(); i++) storePointer(a, uint32_t(i), elements[i]);
  return a;
}
oop point(int32_t x, int32_t y) {
  oop p = allocate(splObj(ClassPoint), 0);
  storePointer(p, 0, smallIntFor(x));
  storePointer(p, 1, smallIntFor(y));
  return p;
}
oop form(oop bits, int32_t w, int32_t h) {
  return array({bits, smallIntFor(w), smallIntFor(h), smallIntFor(32), nilOop, falseOop, falseOop, smallIntFor(0)});
}
uint32_t floatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Everything one frame of the module needs, made once.
struct ModuleFrame {
  // These run in parallel, one entry for each sphere. pristine keeps the untransformed vertices,
  // and buffers holds the copy that the stages work on.
  std::vector<oop> pristine, buffers, objects, indices, modelViews;
  oop projection, lights, material, viewport, state, textures, objectArray, destination;
  std::vector<int32_t> capacities = {64, 64, 64, 64, 64};
  void *transform, *shade, *clipFlags, *initObject, *initState, *start;
  bool textured;
};

// first is the size in words with one element and each the cost of a further one, so capacity must
// be at least 1. Slot 0 at capacity 64 takes 26 + 20 * 63 = 1286 words.
oop area(int slot, int32_t capacity) {
  static const int32_t first[] = {26, 17, 10, 33, 6}, each[] = {20, 11, 4, 1, 1};
  return zeroWords(size_t(first[slot] + each[slot] * (capacity - 1)));
}

bool setUpModule(const Scene &scene, bool textured, ModuleFrame *f) {
  f->transform = fn("b3dTransformVertexBuffer"), f->shade = fn("b3dShadeVertexBuffer");
  f->clipFlags = fn("b3dDetermineClipFlags"), f->initObject = fn("b3dInitPrimitiveObject");
  f->initState = fn("b3dInitializeRasterizerState"), f->start = fn("b3dStartRasterizer");
  if (!f->transform || !f->shade || !f->clipFlags || !f->initObject || !f->initState || !f->start) return false;
  f->textured = textured;
  for (const Sphere &s : scene.spheres) {
    size_t n = s.positions.size() / 3;
    std::vector<uint32_t> v(VertexWords * n);
    for (size_t i = 0; i < n; i++) {
      uint32_t *w = &v[VertexWords * i];
      for (int k = 0; k < 3; k++) w[k] = floatBits(s.positions[3 * i + k]), w[3 + k] = floatBits(s.normals[3 * i + k]);
      w[6] = floatBits(s.texCoords[2 * i]), w[7] = floatBits(s.texCoords[2 * i + 1]);
      w[12] = s.colours[i];
    }
    f->pristine.push_back(words(v.data(), v.size()));
    f->buffers.push_back(zeroWords(v.size()));
    f->indices.push_back(words(s.indices.data(), s.indices.size()));
    // Sized by the sphere's vertices and indices: in the 1000-triangle scene a sphere has 156
    // vertices and 750 indices, hence 37 + 2496 + 750 = 3283 words.
    f->objects.push_back(zeroWords(37 + VertexWords * n + s.indices.size()));
    f->modelViews.push_back(words(s.model.data(), 16));
  }
  f->projection = words(scene.projection.data(), 16);
  std::vector<uint32_t> light(32), material(17);
  // The light's colours and direction, and the specular colour and shininess in materialWords,
  // repeat the values in mesaMeasure. Change both sides together, or the renderers no longer draw
  // the same picture.
  const float lightWords[] = {0.2f, 0.2f, 0.2f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0.3f, 0.5f, 0.81f, 1, 0, 0};
  for (size_t i = 0; i < 21; i++) light[i] = floatBits(lightWords[i]);
  light[21] = 0x702;  // directional, with ambient, diffuse and specular
  const float materialWords[] = {1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0, 16};
  for (size_t i = 0; i < 17; i++) material[i] = floatBits(materialWords[i]);
  f->lights = array({words(light.data(), 32)});
  f->material = words(material.data(), 17);
  f->viewport = array({point(0, 0), point(Width, Height)});
  f->textures = array(textured ? std::vector<oop>{form(words(scene.texture.data(), scene.texture.size()),
                                                       TextureSize, TextureSize)}
                               : std::vector<oop>{});
  // One object in two roles: state slot 8, and the pixels of the one-line source form in blt. Both
  // must refer to the same span, or BitBlt would copy a line the rasteriser did not write.
  oop span = zeroWords(Width);
  f->destination = form(zeroWords(size_t(Width) * Height), Width, Height);
  oop blt = array({f->destination, form(span, Width, 1), nilOop, smallIntFor(34), smallIntFor(0), smallIntFor(0),
                   smallIntFor(Width), smallIntFor(1), smallIntFor(0), smallIntFor(0), smallIntFor(0), smallIntFor(0),
                   smallIntFor(Width), smallIntFor(Height), nilOop});
  std::vector<oop> slots;
  // Slots 0 to 4 must keep this order, because settle replaces them by index and area sizes them
  // by slot number.
  for (int slot = 0; slot < 5; slot++) slots.push_back(area(slot, f->capacities[size_t(slot)]));
  slots.push_back(zeroWords(4));
  slots.push_back(zeroWords(f->objects.size()));
  slots.push_back(textured ? allocate(splObj(ClassByteArray), 44) : nilOop);
  slots.push_back(span);
  slots.push_back(blt);
  f->state = array(slots);
  f->objectArray = array(f->objects);
  return callModuleAddress(f->initState, {nilOop, f->state});
}

// One frame: cleared form, then every stage from the untransformed vertices.
// Answers the rasteriser's code.
int64_t moduleFrame(ModuleFrame &f) {
  // coverage counts pixels with a non-zero top byte, so anything left from the previous frame
  // would pass as drawn.
  std::memset(wordsIn(fetchPointer(f.destination, 0)), 0, 4u * Width * Height);
  for (size_t i = 0; i < f.buffers.size(); i++) {
    oop vb = f.buffers[i];
    int32_t n = int32_t(fieldCountOf(vb) / VertexWords);
    // The stages work in place on the vertex buffer; without this copy a second frame would
    // transform vertices that are already transformed.
    std::memcpy(wordsIn(vb), wordsIn(f.pristine[i]), 4 * fieldCountOf(vb));
    // The calls run in this order and stop at the first failure. The answers -2 and -3 keep a
    // failed call apart from the rasteriser's own codes, and settle gives up on both.
    if (!callModuleAddress(f.transform, {nilOop, vb, smallIntFor(n), f.modelViews[i], f.projection, smallIntFor(0x10)}) ||
        !callModuleAddress(f.shade, {nilOop, vb, smallIntFor(n), f.lights, f.material, smallIntFor(0x42)}) ||
        !callModuleAddress(f.clipFlags, {nilOop, vb, smallIntFor(n)}) ||
        !callModuleAddress(f.initObject, {nilOop, f.objects[i], smallIntFor(5), vb, smallIntFor(n), f.indices[i],
                                          smallIntFor(int32_t(fieldCountOf(f.indices[i]))), f.viewport,
                                          smallIntFor(f.textured ? 1 : 0)}))
      return -2;
  }
  for (size_t i = 0; i < f.objects.size(); i++) storePointer(f.objectArray, uint32_t(i), f.objects[i]);
  oop answer;
  if (!callModuleAddress(f.start, {nilOop, f.state, f.textures, f.objectArray}, &answer) || !isSmallInt(answer))
    return -3;
  return smallIntValue(answer);
}

// Grows the working areas until a frame finishes; false if it never does.
bool settle(ModuleFrame &f) {
  // A code's position in the table is the state slot that needs more room: 0x10002 means slot 0,
  // 0x10001 slot 1.
  static const int64_t codes[] = {0x10002, 0x10001, 0x40003, 0x20004, 0x10005};
  for (int attempt = 0; attempt < 40; attempt++) {
    int64_t code = moduleFrame(f);
    if (code == 0) return true;
    int slot = -1;
    for (int k = 0; k < 5; k++)
      if (codes[k] == code) slot = k;
    if (slot < 0) return false;
    // Capacity goes from 64 to 256 to 1024 and so on. The larger area is a new object, so the
    // state is initialised again before the next attempt.
    f.capacities[size_t(slot)] *= 4;
    storePointer(f.state, uint32_t(slot), area(slot, f.capacities[size_t(slot)]));
    if (!callModuleAddress(f.initState, {nilOop, f.state})) return false;
  }
  return false;
}
// The areas are grown before the clock starts, so settling does not enter the figure. Once a frame
// fails, ok stays false and later frames are skipped; the time then means nothing, and main reads
// it only when this answers true.
bool moduleSecondsPerFrame(const Scene &scene, bool textured, int reps, double *seconds, double *covered) {
  ModuleFrame f;
  if (!setUpModule(scene, textured, &f) || !settle(f)) return false;
  bool ok = true;
  *seconds = secondsPerFrame(reps, [&] { ok = ok && moduleFrame(f) == 0; });
  *covered = coverage(wordsIn(fetchPointer(f.destination, 0)));
  return ok;
}
// The kernel image's renderer on the same scenes: milliseconds per frame by
// (triangles, textured), read from its bench lines.
std::map<std::pair<int32_t, bool>, double> imageMilliseconds(const std::string &build) {
  std::map<std::pair<int32_t, bool>, double> ms;
  std::string command = build + "/plovex -headless " + build + "/images/kernel-render3d-bench.image bench";
  FILE *child = popen(command.c_str(), "r");
  if (!child) return ms;
  char line[256], kind[32];
  int32_t size, answer;
  double time;
  // A line such as "bench render3dtextured 1000: 5 in 12.5 ms" is stored under (1000, true).
  // Another kind counts as untextured, and lines without all four fields are ignored.
  while (std::fgets(line, sizeof line, child))
    if (std::sscanf(line, "bench render3d%31s %d: %d in %lf ms", kind, &size, &answer, &time) == 4)
      ms[{size, std::strcmp(kind, "textured") == 0}] = time;
  pclose(child);
  return ms;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || !loadBenchHeap(ImagePath, 192u << 20)) {
    std::fprintf(stderr, "usage: bench_render3d BUILD_DIR (and room for a heap)\n");
    return 1;
  }
  struct Yardstick {
    const char *name;
    // NAME=value strings for the child's environment. putenv keeps the pointer itself, so they
    // must outlive the call, as these literals do.
    std::vector<const char *> settings;
  };
  const Yardstick yardsticks[] = {
      {"llvmpipe 1 thread", {"GALLIUM_DRIVER=llvmpipe", "LP_NUM_THREADS=1"}},
      {"softpipe", {"GALLIUM_DRIVER=softpipe"}},
  };
  std::map<std::pair<int32_t, bool>, double> image = imageMilliseconds(argv[1]);
  std::printf("lit spheres at %dx%d, triangles per second (best of 5 rounds; the image: best of 3 frames)\n", Width,
              Height);
  // Only a module failure clears this; a missing kernel figure or Mesa context is reported and
  // passed over.
  bool ok = true;
  for (int32_t triangles : {1000, 100000}) {
    Scene scene = sceneOf(triangles);
    int reps = triangles <= 1000 ? 40 : 4;
    for (bool textured : {false, true}) {
      double seconds, covered;
      char label[64];
      std::snprintf(label, sizeof label, "%zu %s", scene.triangles(), textured ? "textured" : "shaded");
      // Zero stands for a missing figure and then shows as a ratio of 0.00 in Mesa's lines.
      double ours = 0, kernel = 0;
      if (moduleSecondsPerFrame(scene, textured, reps, &seconds, &covered)) {
        ours = double(scene.triangles()) / seconds;
        std::printf("%-16s %-18s %11.0f (%.2f ms a frame, %.0f%% of pixels drawn)\n", label, "module from C++", ours,
                    seconds * 1e3, covered * 100);
      } else {
        std::printf("%-16s module failed\n", label);
        ok = false;
      }
      auto found = image.find({triangles, textured});
      if (found != image.end() && found->second > 0) {
        kernel = double(scene.triangles()) / (found->second / 1e3);
        std::printf("%-16s %-18s %11.0f (%.0f ms a frame)\n", "", "kernel image", kernel, found->second);
      } else {
        std::printf("%-16s kernel image: no figure\n", "");
      }
      for (const Yardstick &y : yardsticks) {
        MesaResult r{};
        if (!mesaSecondsPerFrame(scene, textured, reps, y.settings, &r)) {
          std::printf("%-16s %s: no context\n", "", y.name);
          continue;
        }
        double theirs = double(scene.triangles()) / r.seconds;
        std::printf("%-16s %-18s %11.0f (%.2f ms a frame, %.0f%% drawn; %s)  module/Mesa %.2f  image/Mesa %.2f\n", "",
                    y.name, theirs, r.seconds * 1e3, r.covered * 100, r.renderer, ours / theirs, kernel / theirs);
      }
    }
  }
  std::remove(ImagePath);
  return ok ? 0 : 1;
}
