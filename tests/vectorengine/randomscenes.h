// Seeded random scenes for the comparisons.
#ifndef PLOVEX_TESTS_VECTORENGINE_RANDOMSCENES_H
#define PLOVEX_TESTS_VECTORENGINE_RANDOMSCENES_H

#include <cstdint>
#include <string>

#include "tests/seededrandom.h"
#include "tests/vectorengine/model/vectorscene.h"

namespace vectormodel {

using Rng = SeededRandom;

struct SceneOptions {
  int32_t level = 1;
  bool gradients = true, bitmaps = true, externals = true, transforms = true, strokes = true, clips = true;
  bool ovals = true;
  bool strokedCurves = true;         // strokes on Bézier outlines and ovals
  bool strokesUnderTransforms = true;
};

Scene randomScene(Rng &r, const SceneOptions &options);

// Enough to rebuild the scene by hand.
std::string describe(const Scene &scene);

}  // namespace vectormodel

#endif
