// Scenes drawn through the engine's primitives, in the order the model
// assumes: settings, every fill, then every shape at its depth.
#include <cstring>

#include "tests/vectorengine/enginefixture.h"

using namespace vectormodel;

namespace {

// Copies the bits, since the words must hold the floats themselves: 1.0f becomes 0x3F800000, where
// a cast would store 1.
oop floatWords(const float *values, size_t n) {
  std::vector<uint32_t> words(n);
  std::memcpy(words.data(), values, n * sizeof(float));
  return VectorEngineFixture::wordsOf(words);
}

oop pointList(const Shape &s) {
  std::vector<uint32_t> words;
  switch (s.layout) {
    case Shape::Words16:
      // x is masked because the sign bits of a negative one would overwrite y: (-1, 2) becomes
      // 0x0002FFFF. Both must fit in 16 signed bits.
      for (Pt p : s.points) words.push_back(static_cast<uint32_t>(p.y) << 16 | (static_cast<uint32_t>(p.x) & 0xFFFF));
      return VectorEngineFixture::wordsOf(words);
    case Shape::Words32:
      for (Pt p : s.points) words.insert(words.end(), {static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)});
      return VectorEngineFixture::wordsOf(words);
    case Shape::PointArray:
      break;
  }
  std::vector<oop> points;
  for (Pt p : s.points) points.push_back(VectorEngineFixture::point(p));
  return PrimitiveFixture::arrayOf(points);
}

// Indexed by kind, so the names must keep the enum's order. ExternalEdges has no entry; drawScene
// handles that kind before it gets here.
const char *adderOf(Shape::Kind kind) {
  static const char *const names[] = {"primitiveAddPolygon", "primitiveAddBezierShape", "primitiveAddRect",
                                      "primitiveAddOval"};
  return names[kind];
}

}  // namespace

// The steps build on each other: the forms are stored in the engine when it is made, and shapes
// refer to the values their fills were given. Fills and shapes go through callGrowing because the
// work buffer starts at only 256 words.
std::vector<uint32_t> VectorEngineFixture::drawScene(const Scene &scene, std::string *why) {
  auto fail = [&](const std::string &step) {
    // Asking for the reason replaces result, so nothing may read the failed call's result after
    // this; 99 stands for a reason that could not be had.
    uint32_t reason = call("primitiveGetFailureReason") && isSmallInt(result) ? smallIntValue(result) : 99;
    *why = step + " failed, stop reason " + std::to_string(reason);
    return std::vector<uint32_t>();
  };
  std::vector<oop> forms;
  for (const Fill &f : scene.fills)
    if (f.kind == Fill::Bitmap) forms.push_back(form(f.form.bits, f.form.width, f.form.height, f.form.depth));
  makeEngine(scene.width, scene.height, 256, forms);
  if (!call("primitiveSetAALevel", {smallIntFor(scene.level)})) return fail("aa level");
  // The scene keeps its clip as min x, max x, min y, max y, while rectangle takes the two corners.
  if (!call("primitiveSetClipRect", {rectangle(scene.clip[0], scene.clip[2], scene.clip[1], scene.clip[3])}))
    return fail("clip");
  if (!call("primitiveSetOffset", {point(scene.offset)})) return fail("offset");
  if (scene.hasTransform && !call("primitiveSetEdgeTransform", {floatWords(scene.transform, 6)}))
    return fail("edge transform");

  // Every fill adds one entry, in order, so a shape's fill index works here too. A plain colour is
  // its own fill value and needs no call.
  std::vector<uint32_t> &values = fillValues_;
  values.clear();
  // Counts bitmap fills only: for a colour, a bitmap, a gradient and a bitmap, the last uses
  // forms[1] and passes the one-based number 2.
  int32_t formIndex = 0;
  for (const Fill &f : scene.fills) {
    if (f.kind == Fill::Colour) {
      values.push_back(f.colour);
      continue;
    }
    oop origin = point(f.origin), direction = point(f.direction), normal = point(f.normal);
    bool added = f.kind == Fill::External ? callGrowing("primitiveRegisterExternalFill",
                                                        {smallIntFor(static_cast<int32_t>(values.size()))})
                 : f.kind == Fill::Bitmap
                     ? callGrowing("primitiveAddBitmapFill",
                                   {forms[formIndex], f.colourMap.empty() ? nilOop : wordsOf(f.colourMap),
                                    f.tiled ? trueOop : falseOop, origin, direction, normal, smallIntFor(formIndex + 1)})
                     : callGrowing("primitiveAddGradientFill", {wordsOf(f.ramp), origin, direction, normal,
                                                                f.kind == Fill::Radial ? trueOop : falseOop});
    if (f.kind == Fill::Bitmap) formIndex++;
    if (!added || !isSmallInt(result)) return fail("fill " + std::to_string(values.size()));
    values.push_back(static_cast<uint32_t>(smallIntValue(result)));
  }
  externalEdges_.clear();
  for (size_t i = 0; i < scene.shapes.size(); i++) {
    const Shape &s = scene.shapes[i];
    if (!call("primitiveSetDepth", {smallIntFor(s.depth)})) return fail("depth");
    // A negative index means no fill and is passed as 0. Opaque colours are too large for a small
    // integer, hence unsignedOop.
    oop fill = unsignedOop(s.fill < 0 ? 0 : values[s.fill]);
    if (s.kind == Shape::ExternalEdges) {
      for (size_t k = 0; k + 1 < s.points.size(); k += 2) {
        Pt top = s.points[k];
        // The identifier is the edge's index in externalEdges_, by which moveExternalEdge finds
        // its end points during rendering.
        int32_t id = static_cast<int32_t>(externalEdges_.size());
        externalEdges_.push_back({top, s.points[k + 1]});
        if (!callGrowing("primitiveRegisterExternalEdge", {smallIntFor(id), smallIntFor(top.x), smallIntFor(top.y),
                                                            smallIntFor(s.depth), fill, smallIntFor(0)}))
          return fail("external edge " + std::to_string(id));
      }
      continue;
    }
    oop lineFill = unsignedOop(s.lineFill < 0 ? 0 : values[s.lineFill]);
    std::vector<oop> args;
    if (s.kind == Shape::Rect || s.kind == Shape::Oval) {
      args = {point(s.points[0]), point(s.points[1])};
    } else {
      // A polygon is counted in points, a curved outline in segments of three points: 12 points
      // make 4 segments.
      size_t count = s.kind == Shape::Polygon ? s.points.size() : s.points.size() / 3;
      args = {pointList(s), smallIntFor(static_cast<int32_t>(count))};
    }
    args.insert(args.end(), {fill, smallIntFor(s.lineWidth), lineFill});
    if (!callGrowing(adderOf(s.kind), args)) return fail(std::string("shape ") + std::to_string(i));
  }
  if (!renderImage()) return fail("render");
  return destination();
}
