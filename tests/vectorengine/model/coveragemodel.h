// The destination a scene should produce: every sub-scan-line's visible fill
// decided sample by sample from the crossings of the model's edges, fills
// coloured per span and summed into pixels as the engine's span buffer does,
// each pixel row stored as it is finished. The destination starts at 0 and
// takes the rows as they are (a store, not a blend).
#ifndef PLOVEX_TESTS_VECTORENGINE_MODEL_COVERAGEMODEL_H
#define PLOVEX_TESTS_VECTORENGINE_MODEL_COVERAGEMODEL_H

#include <cstdint>
#include <vector>

#include "tests/vectorengine/model/vectorscene.h"

namespace vectormodel {

// width x height ARGB words, row by row.
std::vector<uint32_t> renderModel(const Scene &scene);

}  // namespace vectormodel

#endif
