// The surface registry and BitBlt on surfaces: handles, growth and reuse,
// forwarding to the owner, and locks that are always released.
#include <cstring>

#include "plugins/ZededorIdazuv/surfaceregistry.h"
#include "tests/bitblt/bitbltfixture.h"

namespace {

// A surface owner with one 32-bit pixel buffer per surface id.
struct FakeSurfaces {
  static constexpr int32_t Width = 16, Height = 8;
  uint32_t pixels[2][Width * Height];
  int32_t pitch = Width * 4;
  int32_t shortPitchId = -1;  // this surface answers a pitch too short for its rows
  int32_t locks = 0, unlocks = 0;
  int32_t lastUnlock[4] = {-1, -1, -1, -1};
  int32_t lastLock[4] = {-1, -1, -1, -1};
};
// The dispatch functions get no context argument, so their shared state has to be global; SetUp
// resets it for each test.
FakeSurfaces fake;

// Only ids 0 and 1 have a format. Registering does not depend on it: a test below registers ids
// from 100 up.
int32_t fakeFormat(int32_t id, int32_t *w, int32_t *h, int32_t *d, int32_t *msb) {
  if (id < 0 || id > 1) return 0;
  *w = FakeSurfaces::Width, *h = FakeSurfaces::Height, *d = 32, *msb = 1;
  return 1;
}
// Answers the start of the whole buffer, not the corner of the asked rectangle, so the engine has
// to add the offset itself. The short pitch of 8 bytes holds two pixels where a row needs 64
// bytes.
void *fakeLock(int32_t id, int32_t *pitch, int32_t x, int32_t y, int32_t w, int32_t h) {
  fake.locks++;
  int32_t r[4] = {x, y, w, h};
  std::memcpy(fake.lastLock, r, sizeof r);
  *pitch = id == fake.shortPitchId ? 8 : fake.pitch;
  return fake.pixels[id];
}
int32_t fakeUnlock(int32_t, int32_t x, int32_t y, int32_t w, int32_t h) {
  fake.unlocks++;
  int32_t r[4] = {x, y, w, h};
  std::memcpy(fake.lastUnlock, r, sizeof r);
  return 1;
}
int32_t fakeShow(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }

const SurfaceDispatch FakeDispatch = {1, 0, fakeFormat, fakeLock, fakeUnlock, fakeShow};
// ioFindSurface must tell the two records apart, and this one also lacks the show function.
const SurfaceDispatch OtherDispatch = {1, 0, fakeFormat, fakeLock, fakeUnlock, nullptr};

class SurfaceTest : public BitBltFixture {
 protected:
  void SetUp() override {
    BitBltFixture::SetUp();
    fake = FakeSurfaces{};
    ASSERT_NE(namedFunction(nullptr, "ZededorIdazuv"), nullptr);
  }
  void TearDown() override {
    // Unregisters more handles than the tests hand out; a free handle just answers 0. A surface
    // left over would make the registry refuse to shut down and would shift the next test's
    // handles.
    for (int32_t h = 0; h < 64; h++) ioUnregisterSurface(h);
    BitBltFixture::TearDown();
  }
  int32_t registerSurface(int32_t id, const SurfaceDispatch *dispatch = &FakeDispatch) {
    int32_t handle = -1;
    EXPECT_EQ(ioRegisterSurface(id, dispatch, &handle), 1);
    return handle;
  }
  // The extent of 1 x 1 is not the surface's. Tests draw at column 5 of it, so the engine has to
  // take the real size from the format function.
  static oop surfaceForm(int32_t handle) { return formOn(smallIntFor(handle), 1, 1, 32); }
};

TEST_F(SurfaceTest, HandlesGrowTheTableAndAreReused) {
  EXPECT_EQ(surfaceTableCapacity(), 0u);
  for (int32_t i = 0; i < 11; i++) {
    EXPECT_EQ(registerSurface(100 + i), i);
    // Handles count up from 0; ten fit the first table, and the eleventh, i = 10, makes it grow to
    // 30.
    EXPECT_EQ(surfaceTableCapacity(), i < 10 ? 10u : 30u);
  }
  EXPECT_EQ(ioUnregisterSurface(3), 1);
  EXPECT_EQ(ioUnregisterSurface(3), 0);
  // The freed handle 3 comes back before the unused 11.
  EXPECT_EQ(registerSurface(7), 3);
  int32_t id = 0;
  // With a record given, the handle must have been registered with that one; null matches
  // whichever it has. Handle 40, asked for below, lies past the 30 entries.
  EXPECT_EQ(ioFindSurface(3, &FakeDispatch, &id), 1);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(ioFindSurface(3, &OtherDispatch, &id), 0);
  EXPECT_EQ(ioFindSurface(3, nullptr, &id), 1);
  EXPECT_EQ(ioFindSurface(40, nullptr, &id), 0);
  EXPECT_EQ(ioFindSurface(-1, nullptr, &id), 0);
  EXPECT_EQ(surfaceShutdownModule(), 0) << "surfaces are registered";
}

TEST_F(SurfaceTest, RefusesRecordsOfAnotherVersion) {
  const SurfaceDispatch v2 = {2, 0, fakeFormat, fakeLock, fakeUnlock, fakeShow};
  int32_t handle = -1;
  EXPECT_EQ(ioRegisterSurface(0, &v2, &handle), 0);
  EXPECT_EQ(ioRegisterSurface(0, nullptr, &handle), 0);
}

TEST_F(SurfaceTest, UnknownHandlesAndMissingFunctionsFailThePrimitive) {
  int32_t pitch = 0;
  // Called outside a primitive, so the test sets primOk itself; a failing call must clear it and a
  // good one leave it at 1.
  primOk = 1;
  EXPECT_EQ(ioLockSurface(5, &pitch, 0, 0, 1, 1), nullptr);
  EXPECT_EQ(primOk, 0);
  int32_t handle = registerSurface(0, &OtherDispatch);
  primOk = 1;
  EXPECT_EQ(ioShowSurface(handle, 0, 0, 1, 1), 0) << "no show function";
  EXPECT_EQ(primOk, 0);
  primOk = 1;
  EXPECT_NE(ioLockSurface(handle, &pitch, 0, 0, 1, 1), nullptr);
  EXPECT_EQ(primOk, 1);
  EXPECT_EQ(pitch, fake.pitch);
}

TEST_F(SurfaceTest, CopyOntoASurfaceLocksTheRectangleAndUnlocksWhatChanged) {
  int32_t handle = registerSurface(0);
  oop source = form(4, 2, 32, 0xCAFEBABE);
  oop b = bitBlt(surfaceForm(handle), source, 3);
  setRect(b, 5, 3, 4, 2);
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(fake.locks, 1);
  EXPECT_EQ(fake.unlocks, 1);
  EXPECT_EQ((std::vector<int32_t>(fake.lastLock, fake.lastLock + 4)), (std::vector<int32_t>{5, 3, 4, 2}));
  EXPECT_EQ((std::vector<int32_t>(fake.lastUnlock, fake.lastUnlock + 4)), (std::vector<int32_t>{5, 3, 4, 2}));
  for (int32_t y = 0; y < FakeSurfaces::Height; y++)
    for (int32_t x = 0; x < FakeSurfaces::Width; x++) {
      bool inside = x >= 5 && x < 9 && y >= 3 && y < 5;
      EXPECT_EQ(fake.pixels[0][y * FakeSurfaces::Width + x], inside ? 0xCAFEBABEu : 0u) << x << "," << y;
    }
}

// One surface as source and destination is locked once, whole, and copies
// as through a temporary.
TEST_F(SurfaceTest, OneSurfaceOnBothSidesIsLockedOnce) {
  int32_t handle = registerSurface(0);
  // Each pixel holds its own index, so a moved pixel tells where it came from. Pixel (2, 2) must
  // end as 17, the index of (1, 1); a direct top-down copy would find 0 there, already written
  // from (0, 0).
  for (uint32_t i = 0; i < FakeSurfaces::Width * FakeSurfaces::Height; i++) fake.pixels[0][i] = i;
  oop b = bitBlt(surfaceForm(handle), surfaceForm(handle), 3);
  setRect(b, 1, 1, 10, 6, 0, 0);
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(fake.locks, 1);
  EXPECT_EQ(fake.unlocks, 1);
  EXPECT_EQ((std::vector<int32_t>(fake.lastLock, fake.lastLock + 4)), (std::vector<int32_t>{0, 0, 16, 8}));
  for (int32_t y = 1; y < 7; y++)
    for (int32_t x = 1; x < 11; x++)
      EXPECT_EQ(fake.pixels[0][y * 16 + x], static_cast<uint32_t>((y - 1) * 16 + x - 1)) << x << "," << y;
}

// Every failure after a lock still unlocks.
TEST_F(SurfaceTest, FailuresReleaseEveryLock) {
  int32_t dest = registerSurface(0), source = registerSurface(1);
  // A source surface whose pitch is too short for its width, locked after
  // the destination.
  fake.shortPitchId = 1;
  // The bad pitch shows only once both surfaces are locked, hence two locks and two unlocks.
  oop b = bitBlt(surfaceForm(dest), surfaceForm(source), 3);
  EXPECT_FALSE(copyBitsPrimitive(b));
  EXPECT_EQ(fake.locks, 2);
  EXPECT_EQ(fake.unlocks, 2);
  fake.shortPitchId = -1;
  // A source that is not registered at all.
  ASSERT_EQ(ioUnregisterSurface(source), 1);
  int32_t locks = fake.locks;
  EXPECT_FALSE(copyBitsPrimitive(b));
  EXPECT_EQ(fake.locks, locks) << "refused at load, before any lock";
  // A separate source surface is unlocked with an empty rectangle.
  source = registerSurface(1);
  // b still names the old source handle, so this works because the registry gave the freed handle
  // out again.
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(fake.locks, fake.unlocks);
  // The last unlock is the source's, so the destination is released first.
  EXPECT_EQ((std::vector<int32_t>(fake.lastUnlock, fake.lastUnlock + 4)), (std::vector<int32_t>{0, 0, 0, 0}));
}

// When the registry is unloaded the engine forgets its functions; a fresh
// registry knows no surfaces.
TEST_F(SurfaceTest, UnloadingTheRegistryDropsItsFunctions) {
  int32_t handle = registerSurface(0);
  oop b = bitBlt(surfaceForm(handle), form(1, 1, 32, 5), 3);
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(unloadModule("ZededorIdazuv"), 0) << "refused while a surface is registered";
  ASSERT_EQ(ioUnregisterSurface(handle), 1);
  ASSERT_EQ(unloadModule("ZededorIdazuv"), 1);
  EXPECT_FALSE(copyBitsPrimitive(b));
}

}  // namespace
