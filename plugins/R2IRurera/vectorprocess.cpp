// The state machine: the step-by-step primitives that hand external edges
// and fills to the image and back, and the render primitives that run the
// passes themselves until they finish or must stop.
#include <algorithm>

#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

namespace {

// Six slots are enough for both directions: exportEdge writes slots 0 to 4 and importedEdge reads
// slots 1 to 4. The small-integer test goes first, so format and size are only asked of real
// objects.
bool dataObject(ProxyOop o) { return !vm().isSmallInt(o) && vm().isPointerFormat(o) && vm().slotCountOf(o) >= 6; }

// All values are range-checked before the first store, so one that does not fit a SmallInteger
// leaves the object as it was.
bool storeInts(ProxyOop data, const int32_t *values, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (!vm().fitsSmallInt(values[i])) return false;
  for (int32_t i = 0; i < count; i++) vm().storeSmallIntField(i, data, values[i]);
  return !vm().primFailed();
}

// The y handed out is the current scan line, not the edge's own EY. WLastEdge is set only once the
// stores have worked; importedEdge later uses it to find the edge again.
bool exportEdge(ProxyOop data, int32_t index) {
  const int32_t *e = E.obj(index);
  const int32_t values[5] = {e[OIndex], e[EX], E[WCurrentY], e[EZ], e[ELines]};
  if (!dataObject(data) || !storeInts(data, values, 5)) return false;
  E[WLastEdge] = index;
  return true;
}

// The fill and its span are taken from the WLastFill words. vecMergeFillFrom compares slots 0 to 2
// with these same words, so the image must hand the object back with them unchanged.
bool exportFill(ProxyOop data) {
  const int32_t *f = fillAt(E[WLastFill]);
  if (!f || !dataObject(data)) return false;
  const int32_t values[4] = {f[OIndex], E[WLastFillLeft], E[WLastFillRight], E[WCurrentY]};
  return storeInts(data, values, 4);
}

// The last exported edge, external, with x, y, z and lines from the image.
int32_t *importedEdge(ProxyOop data) {
  // The index is looked up and its type checked afresh, so a WLastEdge that no longer names an
  // external edge gives null instead of a write into some other object.
  int32_t *e = edgeAt(E[WLastEdge]);
  if (!e || (e[OType] & 0xFFFF) != EdgeExternal || !dataObject(data)) return nullptr;
  int32_t values[4];
  // Slot 0, the edge's index, is skipped. The four values are collected first, so a slot that is
  // no SmallInteger leaves the edge unchanged.
  for (int32_t i = 0; i < 4; i++) {
    ProxyOop v = vm().fieldAt(i + 1, data);
    if (!vm().isSmallInt(v)) return nullptr;
    values[i] = vm().smallIntValueOf(v);
  }
  e[EX] = values[0], e[EY] = values[1], e[EZ] = values[2], e[ELines] = values[3];
  return e;
}

// Starts the fill pass from the first active edge with an empty fill stack, which lies between
// WBufferTop and E.n. After an exported fill the pass is entered again without this call, since
// the cursor, the stack and the resume flag must then survive.
void enterFillPass() {
  E[WAetCursor] = 0;
  E[WBufferTop] = E.n;
  E[WClearSpan] = 1;
  E[WResumeFlag] = 0;
  E[WState] = FillPass;
}

// Each pass timed and counted in its statistics pair when it succeeds.
template <typename Pass>
auto timed(Stat stat, Pass &&pass) -> decltype(pass()) {
  uint32_t start = statStart();
  auto result = pass();
  // The pass's own result is not looked at, so one that ended in an export is counted as well;
  // only a set stopped or bad flag leaves the statistics alone.
  if (!E.stopped && !E.bad) statDone(stat, start);
  return result;
}

void answerTrueOrFalse(int32_t args, bool value) { answerBool(args, value); }

// What a render primitive does next in the current state; false when it
// stopped or exported, with the stop reason set.
enum Step { Continue, Finished, Halted, Broken };

// Finished comes at the end of the active edge pass, after one sub-scan-line, and is what ends
// render(false); render(true) goes on past it. Before each Continue the state has moved on, so the
// next call runs the following pass.
Step renderStep() {
  switch (E[WState]) {
    case Accepting: {
      bool ok = timed(StatInit, prepareGet);
      // prepareGet answers false both for bad data and for lack of room. Bad data must be sorted
      // out first, because it fails the primitive while lack of room only halts it.
      if (E.bad) return Broken;
      if (!ok) return Halted;
      E[WState] = GetPass;
      return Continue;
    }
    case GetPass: {
      PassResult r = timed(StatGetPass, getPass);
      if (r == PassExported) {
        if (!exportEdge(E.edgeData, E.get()[E[WGetCursor]])) return Broken;
        // getPass leaves the cursor on the external edge. It is moved only after exportEdge has
        // read the entry there; without the move the same edge would be exported again.
        E[WGetCursor]++;
        E[WState] = WaitGet;
        E[WStopReason] = ExportGet;
        return Halted;
      }
      if (r == PassStopped) return E.bad ? Broken : Halted;
      enterFillPass();
      return Continue;
    }
    case FillPass: {
      PassResult r = timed(StatFillPass, fillPass);
      if (r == PassExported) {
        if (!exportFill(E.fillData)) return Broken;
        E[WState] = WaitFill;
        E[WStopReason] = ExportFill;
        return Halted;
      }
      if (r == PassStopped) return E.bad ? Broken : Halted;
      E[WState] = Filled;
      return Continue;
    }
    case Filled:
      // displayStep sets the next state itself, Completed or AetPass. The lambda answers 0 because
      // timed stores the result and so cannot take a void pass.
      timed(StatDisplay, [] {
        displayStep();
        return 0;
      });
      return Continue;
    case AetPass: {
      PassResult r = timed(StatAetPass, aetPass);
      if (r == PassExported) {
        if (!exportEdge(E.edgeData, E.aet()[E[WAetCursor]])) return Broken;
        // Here the cursor stays on the exported edge, unlike in the get pass:
        // vecChangedActiveEdgeEntry checks that entry and then steps past it or removes it.
        E[WState] = WaitAet;
        E[WStopReason] = ExportAet;
        return Halted;
      }
      E[WState] = GetPass;
      return Finished;
    }
    default:
      return Finished;
  }
}

void render(bool wholeImage) {
  if (!argumentCountIs(vm(), 2)) return;
  if (!loadEngine(2) || !loadSpanBuffer() || !bitBltLoaded(vm().fieldAt(2, E.engine)) || !loadForms())
    return vm().primFail();
  E.edgeData = vm().stackAt(1);
  E.fillData = vm().stackAt(0);
  if (!dataObject(E.edgeData) || !dataObject(E.fillData)) return vm().primFail();
  int32_t state = E[WState];
  // A waiting state can only be left through the primitive that takes the edge or fill back, or by
  // aborting, so rendering refuses to run on.
  if (state == WaitGet || state == WaitFill || state == WaitAet) {
    E[WStopReason] = WrongState;
    return vm().primFail();
  }
  for (;;) {
    if (E[WState] == Completed) break;
    Step s = renderStep();
    if (s == Broken) return vm().primFail();
    // Halting is no failure: the primitive succeeds and answers the stop reason, such as
    // ExportFill, so the image knows what to supply before calling again.
    if (s == Halted) break;
    if (s == Finished && !wholeImage) break;
  }
  storeObjectUsed();
  // Three stack entries go: the two data objects and the receiver.
  vm().stackDropThenPush(3, vm().smallIntFor(E[WStopReason]));
}

}  // namespace

}  // namespace vec

using namespace vec;

void vecInitializeProcessing() {
  if (!engineCall(0, Accepting)) return;
  if (!loadSpanBuffer()) return vm().primFail();
  if (!timed(StatInit, prepareGet)) return vm().primFail();
  E[WState] = GetPass;
  argumentsPopped(0, 0);
}

void vecNextGlobalEdgeEntry() {
  if (!engineCall(1, GetPass)) return;
  ProxyOop data = vm().stackAt(0);
  if (!dataObject(data)) return vm().primFail();
  PassResult r = timed(StatGetPass, getPass);
  if (r == PassStopped) return vm().primFail();
  if (r == PassExported) {
    if (!exportEdge(data, E.get()[E[WGetCursor]])) return vm().primFail();
    E[WGetCursor]++;
    E[WState] = WaitGet;
  } else {
    enterFillPass();
  }
  // False tells the image that data now holds an external edge to be returned through
  // vecAddActiveEdgeEntry; true, that this line has no more edges to fetch.
  answerTrueOrFalse(1, r == PassDone);
}

void vecAddActiveEdgeEntry() {
  if (!engineCall(1, WaitGet)) return;
  uint32_t start = statStart();
  int32_t *e = importedEdge(vm().stackAt(0));
  if (!e) return vm().primFail();
  // The state is still WaitGet when room runs out, so the call can be repeated with the same data.
  if (!hasRoom(1)) {
    stopEngine(NoSpace);
    return vm().primFail();
  }
  // An edge without lines is simply dropped, since the global cursor has already passed it.
  if (e[ELines] > 0) insertActive(E[WLastEdge]);
  E[WState] = GetPass;
  statDone(StatAddActive, start);
  argumentsPopped(1, 0);
}

void vecNextFillEntry() {
  if (!engineCall(1, FillPass)) return;
  ProxyOop data = vm().stackAt(0);
  if (!dataObject(data) || !loadSpanBuffer() || !loadForms()) return vm().primFail();
  PassResult r = timed(StatFillPass, fillPass);
  if (r == PassStopped) return vm().primFail();
  if (r == PassExported) {
    if (!exportFill(data)) return vm().primFail();
    E[WState] = WaitFill;
  } else {
    E[WState] = Filled;
  }
  answerTrueOrFalse(1, r == PassDone);
}

// The span is the one exported last, bounded again here since its words
// came back through the image.
void vecMergeFillFrom() {
  if (!engineCall(2, WaitFill)) return;
  uint32_t start = statStart();
  ProxyOop pixels = vm().stackAt(1), data = vm().stackAt(0);
  const int32_t *f = fillAt(E[WLastFill]);
  int32_t left = E[WLastFillLeft], right = E[WLastFillRight];
  // The span is in sub-pixels but spanSize in pixels: with 100 pixels and a shift of 1, right may
  // be at most 200.
  if (!f || !loadSpanBuffer() || !dataObject(data) || left < 0 || left > right || right > (E.spanSize << E.shift()))
    return vm().primFail();
  // One word is needed per sub-pixel, so a span from 10 to 30 takes at least 20.
  if (!isBitmap(pixels) || vm().slotCountOf(pixels) < right - left)
    return vm().primFail();
  const int32_t expected[3] = {f[OIndex], left, right};
  for (int32_t i = 0; i < 3; i++) {
    ProxyOop v = vm().fieldAt(i, data);
    if (!vm().isSmallInt(v) || vm().smallIntValueOf(v) != expected[i]) return vm().primFail();
  }
  mergePixels(static_cast<const uint32_t *>(vm().indexedFieldsPointerOf(pixels)), left, right);
  // The ends only grow, so that displayStep copies far enough to show the merged pixels. At level
  // 4 an end of 30 gives (4 + 30 - 1) >> 2 = 8, one past the last pixel touched.
  E[WSpanEnd] = std::max(E[WSpanEnd], right);
  E[WSpanEndAA] = std::max(E[WSpanEndAA], right);
  E[WState] = FillPass;
  statDone(StatMerge, start);
  argumentsPopped(2, 0);
}

void vecDisplaySpanBuffer() {
  if (!engineCall(0, Filled)) return;
  if (!loadSpanBuffer() || !bitBltLoaded(vm().fieldAt(2, E.engine))) return vm().primFail();
  uint32_t start = statStart();
  displayStep();
  statDone(StatDisplay, start);
  argumentsPopped(0, 0);
}

void vecNextActiveEdgeEntry() {
  // No state is asked for here because a completed buffer is a valid case, answered with true
  // before the argument is looked at.
  if (!engineCall(1)) return;
  if (E[WState] == Completed) return answerTrueOrFalse(1, true);
  if (!requireState(AetPass)) return vm().primFail();
  ProxyOop data = vm().stackAt(0);
  if (!dataObject(data)) return vm().primFail();
  PassResult r = timed(StatAetPass, aetPass);
  if (r == PassExported) {
    if (!exportEdge(data, E.aet()[E[WAetCursor]])) return vm().primFail();
    E[WState] = WaitAet;
  } else {
    E[WState] = GetPass;
  }
  answerTrueOrFalse(1, r == PassDone);
}

void vecChangedActiveEdgeEntry() {
  if (!engineCall(1, WaitAet)) return;
  uint32_t start = statStart();
  int32_t cursor = E[WAetCursor];
  // The values go into the edge WLastEdge names, while resorting and removal work at the cursor,
  // so both must mean the same edge.
  if (cursor >= E[WAetUsed] || E.aet()[cursor] != E[WLastEdge]) return vm().primFail();
  int32_t *e = importedEdge(vm().stackAt(0));
  if (!e) return vm().primFail();
  if (e[ELines] != 0) {
    resortActive(cursor);
    E[WAetCursor] = cursor + 1;
  } else {
    // The cursor stays after a removal, as in aetPass.
    removeActive(cursor);
  }
  E[WState] = AetPass;
  statDone(StatChanged, start);
  argumentsPopped(1, 0);
}

void vecFinishedProcessing() {
  if (!engineCall(0)) return;
  uint32_t start = statStart();
  bool finished = E[WState] == Completed;
  statDone(StatFinished, start);
  answerTrueOrFalse(0, finished);
}

// A fill stack left by a waiting fill pass goes too: a completed buffer
// has none.
void vecAbortProcessing() {
  if (!engineCall(0)) return;
  E[WState] = Completed;
  E[WBufferTop] = E.n;
  argumentsPopped(0, 0);
}

// One call covers one sub-scan-line, so at level 4 a pixel row takes four calls and is displayed
// by the last of them.
void vecRenderScanline() { render(false); }
void vecRenderImage() { render(true); }
