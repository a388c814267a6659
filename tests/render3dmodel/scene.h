// A scene of primitive objects rendered twice: by the module's rasteriser
// through its working areas into a Form, and by the reference depth buffer
// from the window vertices the module's primitive objects hold.
#ifndef PLOVEX_TESTS_RENDER3DMODEL_SCENE_H
#define PLOVEX_TESTS_RENDER3DMODEL_SCENE_H

#include <array>
#include <string>
#include <vector>

#include "tests/render3dmodel/modelfixture.h"

namespace render3dmodel {

// The primitive types a primitive object is built from.
enum PrimitiveType : int32_t { PolygonType = 3, TrianglesType = 5, QuadsType = 6 };

struct SceneObject {
  std::vector<Vertex> vertices;  // raster positions inside the view volume
  // One-based triangle triples, or quadruples of quads; none for a polygon,
  // whose vertices are its corners in order.
  std::vector<uint32_t> indices;
  int32_t textureIndex = 0;  // one-based into the scene's textures, 0 for none
  PrimitiveType type = TrianglesType;
  // The corner triples of its faces: a polygon's fan, a quad's two halves.
  std::vector<std::array<uint32_t, 3>> faces() const;
};

struct Scene {
  int32_t width = 0, height = 0;
  std::vector<Texture> textures;
  std::vector<SceneObject> objects;
};

// The working areas in rasteriser-state slot order, as record capacities.
struct Capacities {
  int32_t faces = 1, edges = 1, attributes = 1, activeEdges = 1, addedEdges = 1;
};

constexpr uint32_t Background = 0x00A5C3E1;  // alpha 0: never a drawn pixel

// Renders `scene` with the module, growing the area each result code names
// until the run finishes. Keeps what the test needs to look at afterwards.
class ModuleRender {
 public:
  ModuleRender(CompareFixture &fixture, const Scene &scene) : f_(fixture), scene_(scene) {}

  // Builds the objects and the state; false (with a message) when a
  // primitive refuses them.
  bool build(const Capacities &start);
  // Runs the rasteriser until it answers 0, enlarging areas on the way.
  bool render();
  // One call of the rasteriser as it stands, its result code.
  int64_t startOnce();

  std::vector<uint32_t> pixels() const;
  // The window vertices (one-based, index 0 unused) of object i, read from
  // its primitive object after the module built it.
  std::vector<WindowVertex> windowVertices(size_t object) const;
  std::vector<Triangle> triangles() const;
  // The objects that must survive a collection, in one Array.
  oop roots() const { return roots_; }
  void setRoots(oop roots) { roots_ = roots; }
  oop state() const;
  oop object(size_t i) const;  // in scene order
  oop textures() const;        // the Array of texture forms
  void clearDestination();
  std::vector<int64_t> codes;  // the result codes met before 0
  std::string message;

 private:
  oop area(int slot, int32_t capacity);
  bool initialiseState();
  oop destinationBits() const;

  CompareFixture &f_;
  const Scene &scene_;
  Capacities capacities_;
  oop roots_ = 0;
};

// How far left of its own edge the rasteriser may draw a face whose depth
// line crosses the front face's before that edge: none (see
// RasterTest.AFaceIsNeverDrawnLeftOfItsOwnEdge).
constexpr int32_t KnownBleedColumns = 0;

// The module's pixels against the reference depth buffer: a description of
// the first few differences (empty when they agree), the pixels some face
// covers and those of them whose colour was checked.
struct Comparison {
  std::string differences;
  int32_t covered = 0, compared = 0;
};
Comparison compareWithReference(const ModuleRender &render, const Scene &scene,
                                int32_t bleedColumns = KnownBleedColumns);

}  // namespace render3dmodel

#endif
