// Scenes laid out as the image lays them out for the rasteriser: primitive
// objects built by the module, working areas sized by record capacity, a
// span buffer copied line by line onto a 32-bit Form through a BitBlt with
// the alpha rule, so that pixels the rasteriser leaves clear keep the
// background.
#include "tests/render3dmodel/scene.h"

#include <algorithm>
#include <sstream>

namespace render3dmodel {
namespace {

// Builds a scene's textures, objects, destination and working areas as heap objects, runs the
// module's rasteriser on them and checks the pixels against a reference depth buffer. build() must
// succeed first: it hangs everything off one roots Array, which the accessors and render() read.
// render() repeats the rasteriser call, doubling whichever area a result code names, until the
// answer is 0. triangles() then turns the window vertices stored in the primitive objects into
// faces, and compareWithReference() draws these into the reference and goes over both images pixel
// by pixel.
enum Slot { Faces, Edges, Attributes, ActiveEdges, AddedEdges, FillList, ObjectTable, TextureRecords, Span, Blt };
constexpr int32_t StateSlots = 10;
constexpr int32_t AlphaBlendRule = 34;
constexpr int32_t ObjectHeaderWords = 37;  // the header and the placeholder vertex 0
constexpr int32_t TextureRecordBytes = 44;

// Word counts of an area that holds `capacity` records.
int32_t areaWords(int slot, int32_t capacity) {
  // The first record's count includes the fixed part of the area, and each later record adds its
  // own words: three faces take 26 + 20 * 2 = 66 words. The fill list stays at 4 words whatever
  // the capacity. Slots after FillList have no entry here, so build() sizes them itself.
  static const int32_t first[] = {26, 17, 10, 33, 6, 4}, each[] = {20, 11, 4, 1, 1, 0};
  return first[slot] + each[slot] * (capacity - 1);
}

// The objects array the rasteriser re-sorts, and the same objects in scene order.
enum Roots { RootState, RootTextures, RootObjects, RootSceneOrder, RootDestination, RootCount };

// Two points in one Array, the opposite corners of a rectangle; build() passes (0, 0) and (width,
// height) as the viewport of each object.
oop pointArray(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return CompareFixture::arrayOf({NumericsFixture::intPoint(x0, y0), NumericsFixture::intPoint(x1, y1)});
}

// The bits must stay in field 0, because destinationBits() reads them from there.
oop formObject(oop bits, int32_t width, int32_t height) {
  return CompareFixture::arrayOf({bits, smallIntFor(width), smallIntFor(height), smallIntFor(32), nilOop});
}

oop textureForm(const Texture &t) {
  return CompareFixture::arrayOf({CompareFixture::words(t.texels), smallIntFor(t.width), smallIntFor(t.height),
                                   smallIntFor(32), nilOop, falseOop, falseOop, smallIntFor(0)});
}

}  // namespace

std::vector<std::array<uint32_t, 3>> SceneObject::faces() const {
  std::vector<std::array<uint32_t, 3>> out;
  if (type == PolygonType) {
    // The bound is written as a sum because vertices.size() is unsigned: with fewer than three
    // vertices, size() - 2 could wrap, while k + 2 simply ends the loop. Four vertices give (1, 2,
    // 3) and (1, 3, 4).
    for (uint32_t k = 1; k + 2 <= vertices.size(); k++) out.push_back({1, k + 1, k + 2});
  } else if (type == QuadsType) {
    // A quad a, b, c, d is cut along its diagonal from c to a, giving (a, b, c) and (c, d, a),
    // which keeps the winding. Indices left over at the end that do not fill a quad are ignored.
    for (size_t k = 0; k + 3 < indices.size(); k += 4) {
      out.push_back({indices[k], indices[k + 1], indices[k + 2]});
      out.push_back({indices[k + 2], indices[k + 3], indices[k]});
    }
  } else {
    for (size_t k = 0; k + 2 < indices.size(); k += 3) out.push_back({indices[k], indices[k + 1], indices[k + 2]});
  }
  return out;
}

// Like the other accessors this starts from roots_ at each call and keeps no oop of its own, so
// after setRoots() they all follow the new Array.
oop ModuleRender::state() const { return fetchPointer(roots_, RootState); }

oop ModuleRender::destinationBits() const { return fetchPointer(fetchPointer(roots_, RootDestination), 0); }

// Reads the scene-order Array, since after a run position i of the other one may hold a different
// object.
oop ModuleRender::object(size_t i) const { return fetchPointer(fetchPointer(roots_, RootSceneOrder), uint32_t(i)); }

oop ModuleRender::textures() const { return fetchPointer(roots_, RootTextures); }

// Gives the destination the same fill build() gave it, so that a further run starts from an
// untouched background.
void ModuleRender::clearDestination() {
  uint32_t *w = CompareFixture::wordPointer(destinationBits());
  std::fill(w, w + fieldCountOf(destinationBits()), Background);
}

// The words start as zeros; whoever stores a new area into the state has to call initialiseState()
// afterwards.
oop ModuleRender::area(int slot, int32_t capacity) {
  return CompareFixture::words(std::vector<uint32_t>(size_t(areaWords(slot, capacity))));
}

bool ModuleRender::initialiseState() {
  if (f_.call("b3dInitializeRasterizerState", {nilOop, state()})) return true;
  message = "b3dInitializeRasterizerState refused the state";
  return false;
}

// On false, message names the refusal and the roots may be only partly filled, so render() must
// not follow.
bool ModuleRender::build(const Capacities &start) {
  capacities_ = start;
  int32_t w = scene_.width, h = scene_.height;
  roots_ = CompareFixture::arrayOf(std::vector<oop>(RootCount, nilOop));
  std::vector<oop> forms;
  for (const Texture &t : scene_.textures) forms.push_back(textureForm(t));
  storePointer(roots_, RootTextures, CompareFixture::arrayOf(forms));
  std::vector<oop> objects;
  for (size_t i = 0; i < scene_.objects.size(); i++) {
    const SceneObject &o = scene_.objects[i];
    // Without a polygon the size is 37 words, 16 for each vertex and 3 for each face: one triangle
    // takes 37 + 48 + 3 = 88. A polygon of n >= 3 vertices has n - 2 faces, which turns the same
    // sum into 31 + 19 * n, so four corners take 107 either way.
    int32_t n = int32_t(o.vertices.size()), faces = int32_t(o.faces().size());
    // A polygon's object has no index triples but room for a fan of faces.
    int32_t words = o.type == PolygonType ? 31 + 19 * n : ObjectHeaderWords + 16 * n + 3 * faces;
    oop object = CompareFixture::words(std::vector<uint32_t>(size_t(words)));
    if (!f_.call("b3dInitPrimitiveObject",
                 {nilOop, object, smallIntFor(o.type), CompareFixture::vertexBuffer(o.vertices), smallIntFor(n),
                  CompareFixture::words(o.indices), smallIntFor(int32_t(o.indices.size())), pointArray(0, 0, w, h),
                  smallIntFor(o.textureIndex)})) {
      message = "b3dInitPrimitiveObject refused object " + std::to_string(i);
      return false;
    }
    objects.push_back(object);
  }
  // Two separate Arrays over the same objects: sorting the first leaves the second alone, and
  // windowVertices() depends on object(i) still belonging to scene_.objects[i].
  storePointer(roots_, RootObjects, CompareFixture::arrayOf(objects));
  storePointer(roots_, RootSceneOrder, CompareFixture::arrayOf(objects));
  oop destination = formObject(CompareFixture::words(std::vector<uint32_t>(size_t(w) * h, Background)), w, h);
  storePointer(roots_, RootDestination, destination);
  // One line of pixels, shared: the state holds these words in its Span slot and the BitBlt holds
  // them as the bits of its source Form, so what is written to the span is what gets copied.
  oop span = CompareFixture::words(std::vector<uint32_t>(size_t(w)));
  // After the rule come the destination corner (0, 0), the extent w by 1, the source corner (0, 0)
  // and a clipping rectangle covering the whole destination.
  oop blt = CompareFixture::arrayOf({destination, formObject(span, w, 1), nilOop, smallIntFor(AlphaBlendRule),
                                      smallIntFor(0), smallIntFor(0), smallIntFor(w), smallIntFor(1), smallIntFor(0),
                                      smallIntFor(0), smallIntFor(0), smallIntFor(0), smallIntFor(w), smallIntFor(h),
                                      nilOop});
  std::vector<oop> slots(StateSlots, nilOop);
  // In the order of enum Slot, because the loop below uses the slot number as the index; the last
  // entry is the fill list, whose size does not depend on it.
  const int32_t capacities[] = {start.faces, start.edges, start.attributes, start.activeEdges, start.addedEdges, 1};
  for (int slot = Faces; slot <= FillList; slot++) slots[slot] = area(slot, capacities[slot]);
  // One word at least, so that a scene without objects still gets a table.
  slots[ObjectTable] = CompareFixture::words(std::vector<uint32_t>(std::max<size_t>(objects.size(), 1)));
  if (!scene_.textures.empty()) {
    slots[TextureRecords] = allocate(splObj(ClassByteArray), uint32_t(TextureRecordBytes * scene_.textures.size()));
  }
  slots[Span] = span;
  slots[Blt] = blt;
  storePointer(roots_, RootState, CompareFixture::arrayOf(slots));
  return initialiseState();
}

// INT64_MIN stands for both a failed primitive and an answer that is not a readable integer;
// render() reports either as a failure.
int64_t ModuleRender::startOnce() {
  if (!f_.call("b3dStartRasterizer", {nilOop, state(), fetchPointer(roots_, RootTextures),
                                      fetchPointer(roots_, RootObjects)}))
    return INT64_MIN;
  uint64_t code;
  if (isSmallInt(f_.answer())) return smallIntValue(f_.answer());
  if (PrimitiveFixture::unsignedValueOf(f_.answer(), &code)) return int64_t(code);
  return INT64_MIN;
}

bool ModuleRender::render() {
  // The limit counts attempts over all areas together. An area that starts at 1 record and needs
  // 20 uses up five of them, growing through 2, 4, 8 and 16 to 32.
  for (int attempt = 0; attempt < 64; attempt++) {
    int64_t code = startOnce();
    if (code == 0) return true;
    struct Growth {
      int64_t code;
      int slot;
      int32_t *capacity;
    };
    // Each code is tied to the slot to replace and to the capacity that sizes it. The pointers
    // lead into capacities_, so a doubling lasts into later attempts.
    const Growth growths[] = {{0x10001, Edges, &capacities_.edges},
                              {0x10002, Faces, &capacities_.faces},
                              {0x10005, AddedEdges, &capacities_.addedEdges},
                              {0x20004, ActiveEdges, &capacities_.activeEdges},
                              {0x40003, Attributes, &capacities_.attributes}};
    const Growth *g = nullptr;
    for (const Growth &candidate : growths)
      if (candidate.code == code) g = &candidate;
    if (!g) {
      std::ostringstream o;
      o << "b3dStartRasterizer answered " << (code == INT64_MIN ? std::string("a failure") : std::to_string(code));
      message = o.str();
      return false;
    }
    // Kept in order of arrival, so a test can see which areas ran out and how often.
    codes.push_back(code);
    *g->capacity *= 2;
    // The replacement is blank and nothing is copied from the old area, hence the new
    // initialisation before the next attempt.
    storePointer(state(), g->slot, area(g->slot, *g->capacity));
    if (!initialiseState()) return false;
  }
  message = "the working areas never became large enough";
  return false;
}

std::vector<uint32_t> ModuleRender::pixels() const { return CompareFixture::wordsOf(destinationBits()); }

std::vector<WindowVertex> ModuleRender::windowVertices(size_t object) const {
  oop o = this->object(object);
  const SceneObject &source = scene_.objects[object];
  // Entry 0 stays unused, so the one-based corner numbers of faces() index the result directly.
  std::vector<WindowVertex> out(source.vertices.size() + 1);
  const uint32_t *w = CompareFixture::wordPointer(o);
  for (size_t i = 1; i <= source.vertices.size(); i++) {
    // The header words already include vertex 0, so vertex 1 begins at word 37; its colour is then
    // word 49 and its fx word 51.
    const uint32_t *v = w + ObjectHeaderWords + VertexWords * (i - 1);
    WindowVertex &wv = out[i];
    wv.fx = int32_t(v[14]), wv.fy = int32_t(v[15]);
    wv.x = wordFloat(v[8]), wv.y = wordFloat(v[9]), wv.z = wordFloat(v[10]), wv.invW = wordFloat(v[11]);
    wv.colour = v[12];
    wv.s = wordFloat(v[6]), wv.t = wordFloat(v[7]);
  }
  return out;
}

std::vector<Triangle> ModuleRender::triangles() const {
  std::vector<Triangle> out;
  for (size_t i = 0; i < scene_.objects.size(); i++) {
    const SceneObject &o = scene_.objects[i];
    std::vector<WindowVertex> vertices = windowVertices(i);
    // Index 0, or one past the last texture, yields no texture. The pointer leads into the scene
    // itself, so the scene has to outlive the triangles.
    const Texture *texture = o.textureIndex >= 1 && size_t(o.textureIndex) <= scene_.textures.size()
                                 ? &scene_.textures[size_t(o.textureIndex) - 1]
                                 : nullptr;
    for (const auto &corners : o.faces()) {
      Triangle t;
      for (int j = 0; j < 3; j++) t.v[j] = vertices[corners[size_t(j)]];
      t.texture = texture;
      out.push_back(t);
    }
  }
  return out;
}

// The scene must be the one the render was built from, as its width and height index the pixels
// read back.
Comparison compareWithReference(const ModuleRender &render, const Scene &scene, int32_t bleedColumns) {
  ZBuffer z(scene.width, scene.height);
  z.draw(render.triangles(), bleedColumns);
  std::vector<uint32_t> got = render.pixels();
  std::ostringstream o;
  int differences = 0;
  Comparison result;
  for (int32_t y = 0; y < scene.height; y++)
    for (int32_t x = 0; x < scene.width; x++) {
      const Pixel &p = z.at(x, y);
      uint32_t m = got[size_t(y) * scene.width + x];
      std::string fault;
      if (p.face < 0) {
        // Equality with the whole word is required here, so even a change of colour that leaves
        // alpha at 0 counts as drawn.
        if (m != Background) fault = "drawn where no face covers it";
      } else if (++result.covered, m >> 24 != 0xFF) {
        fault = "not drawn, face " + std::to_string(p.face) + " covers it";
      } else if (!p.ambiguous) {
        // Only drawn pixels with an unambiguous front face get here; an ambiguous one merely has
        // to be drawn, and counts as covered but not as compared.
        ++result.compared;
        for (int k = 0; k < 3; k++) {
          // Channel 0 is the byte above bit 16, then come bits 8 and 0: 0xFF804020 splits into
          // 128, 64 and 32.
          int32_t channel = int32_t(m >> (16 - 8 * k)) & 255;
          if (channel < p.low[k] || channel > p.high[k])
            fault = "channel " + std::to_string(k) + " of face " + std::to_string(p.face) + " is " +
                    std::to_string(channel) + ", expected " + std::to_string(p.low[k]) + ".." +
                    std::to_string(p.high[k]);
        }
      }
      if (fault.empty()) continue;
      // A pixel counts once however many channels are off, and its text names the last of them.
      // Beyond eight pixels only the total is reported.
      if (++differences <= 8) o << "(" << x << ", " << y << ") 0x" << std::hex << m << std::dec << ": " << fault << "\n";
    }
  if (differences > 8) o << "... " << differences << " differences in all\n";
  result.differences = o.str();
  return result;
}

}  // namespace render3dmodel
