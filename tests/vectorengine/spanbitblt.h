// The BitBlt through which the vector engine's finished rows reach a
// destination Form: the span buffer as a one-row depth-32 source, copied at
// the x and row the engine gives with the combination rule asked for.
#ifndef PLOVEX_TESTS_VECTORENGINE_SPANBITBLT_H
#define PLOVEX_TESTS_VECTORENGINE_SPANBITBLT_H

#include "objectmemory/collector.h"
#include "plugins/ZuzOdaDededi/bitblt.h"

inline oop spanBitBlt(oop dest, oop spanBuffer, int32_t width, int32_t height, int32_t rule) {
  oop spanForm = allocate(splObj(ClassArray), 5);
  storePointer(spanForm, 0, spanBuffer);
  storePointer(spanForm, 1, smallIntFor(static_cast<int32_t>(fieldCountOf(spanBuffer))));
  storePointer(spanForm, 2, smallIntFor(1));
  storePointer(spanForm, 3, smallIntFor(32));
  oop blt = allocate(splObj(ClassArray), BbFieldCount);
  storePointer(blt, BbDestForm, dest);
  storePointer(blt, BbSourceForm, spanForm);
  storePointer(blt, BbRule, smallIntFor(rule));
  for (uint32_t f : {BbDestX, BbDestY, BbWidth, BbSourceX, BbSourceY, BbClipX, BbClipY})
    storePointer(blt, f, smallIntFor(0));
  storePointer(blt, BbHeight, smallIntFor(1));
  storePointer(blt, BbClipWidth, smallIntFor(width));
  storePointer(blt, BbClipHeight, smallIntFor(height));
  return blt;
}

#endif
