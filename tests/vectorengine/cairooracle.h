// cairo as a second oracle: the coverage of each pixel by a scene's shapes
// (ovals as the engine outlines them, sixteen curves through truncated points),
// filled even-odd as the engine toggles its fills and stroked with mitred
// corners, under the scene's offset and transform. The engine samples each sub-pixel at its top-left corner,
// cairo at its centre (without anti-aliasing) or over its area, so the
// shapes are moved by half a sub-pixel to line the two up.
#ifndef PLOVEX_TESTS_VECTORENGINE_CAIROORACLE_H
#define PLOVEX_TESTS_VECTORENGINE_CAIROORACLE_H

#include <vector>

#include "tests/vectorengine/model/vectorscene.h"

namespace vectormodel {

// Coverage 0..1 per pixel; with antialias false, 0 or 1 from pixel centres.
std::vector<float> cairoCoverage(const Scene &scene, bool antialias);

// Coverage as the engine's span buffer sums it for opaque white: the blue
// channel over the largest sum of a fully covered pixel at the scene's level.
std::vector<float> engineCoverage(const std::vector<uint32_t> &pixels, int32_t level);

}  // namespace vectormodel

#endif
