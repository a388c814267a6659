// Lighting a vertex buffer: emission, then each light's ambient, diffuse
// and specular terms, packed back into the vertex colour.
#include <cmath>
#include <vector>

#include "plugins/Plovex3D/render3d.h"

namespace render3d {

namespace {

// Lights vertices in place. The primitive checks every argument and light first, copies the
// material into doubles, then runs each vertex through shadeVertex, which starts from emission,
// adds the terms of each light in turn and packs the sum into the vertex's colour word. That word
// is both input and output, so with a colour flag set a second run shades the result of the first.
enum LightWord {
  LtAmbient = 0,
  LtDiffuse = 4,
  LtSpecular = 8,
  LtPosition = 12,
  LtDirection = 15,
  LtAttenuation = 18,
  LtFlags = 21,
  LtSpotMinCos = 22,
  LtSpotRange = 24,
  LtSpotExponent = 25,
  LightWords = 32
};
enum LightFlag {
  Positional = 1,
  Directional = 2,
  Attenuated = 4,
  Spot = 8,
  HasAmbient = 0x100,
  HasDiffuse = 0x200,
  HasSpecular = 0x400
};
enum MaterialWord {
  MtAmbient = 0,
  MtDiffuse = 4,
  MtSpecular = 8,
  MtEmission = 12,
  MtShininess = 16,
  MaterialWords = 17
};
// For ambient, diffuse and specular the vertex colour replaces the material's; for emission it is
// added to it.
enum ShaderFlag {
  ColourAmbient = 1,
  ColourDiffuse = 2,
  ColourSpecular = 4,
  ColourEmission = 8,
  TwoSidedOff = 0x40,
  LocalViewer = 0x80
};

const int32_t MaxLights = 1 << 16;

struct Rgba {
  double c[4];
};

// Gives red, green, blue, alpha, the order of the light and material floats: 0x80FF0000 becomes 1,
// 0, 0 and about 0.5.
Rgba unpack(uint32_t colour) {
  Rgba r;
  const int shifts[4] = {16, 8, 0, 24};
  for (int k = 0; k < 4; k++) r.c[k] = ((colour >> shifts[k]) & 255) / 255.0;
  return r;
}

// Clamps before the cast, since converting an out-of-range double is undefined. The fraction is
// cut off: 0.5 gives 127.
uint32_t channelByte(double value) {
  double v = value * 255;
  if (!(v > 0)) return 0;  // also NaN
  return v >= 255 ? 255u : static_cast<uint32_t>(v);
}

uint32_t pack(const Rgba &acc) {
  return channelByte(acc.c[3]) << 24 | channelByte(acc.c[0]) << 16 | channelByte(acc.c[1]) << 8 | channelByte(acc.c[2]);
}

Rgba fromFloats(const float *p) { return Rgba{{p[0], p[1], p[2], p[3]}}; }

// Alpha is summed like the colours, so a light's fourth float affects the result's opacity.
void accumulate(Rgba *acc, double f, const float *light, const Rgba &with) {
  for (int k = 0; k < 4; k++) acc->c[k] += f * light[k] * with.c[k];
}

struct Vec3 {
  double x, y, z;
};
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 vecFrom(const float *p) { return {p[0], p[1], p[2]}; }

struct Surface {
  Rgba ambient, diffuse, specular, emission;
  double shininess;
};

uint32_t shadeVertex(const float *v, const uint32_t *colourWord, const Words *lights, int32_t lightCount,
                     const Surface &material, int32_t flags) {
  Rgba colour = unpack(*colourWord), acc = material.emission;
  if (flags & ColourEmission)
    for (int k = 0; k < 4; k++) acc.c[k] += colour.c[k];
  const Rgba &ambient = flags & ColourAmbient ? colour : material.ambient;
  const Rgba &diffuse = flags & ColourDiffuse ? colour : material.diffuse;
  const Rgba &specular = flags & ColourSpecular ? colour : material.specular;
  Vec3 position = vecFrom(v + VxPosition), normal = vecFrom(v + VxNormal);
  for (int32_t i = 0; i < lightCount; i++) {
    const float *light = lights[i].floats();
    uint32_t lightFlags = lights[i].words[LtFlags];
    // A light that is neither positional nor directional has no light vector.
    Vec3 l = {0, 0, 0};
    // Stays 0 for a light without a position, which leaves only the constant term of the
    // attenuation.
    double d = 0;
    if (lightFlags & Positional) {
      Vec3 p = vecFrom(light + LtPosition);
      Vec3 delta = {p.x - position.x, p.y - position.y, p.z - position.z};
      d = std::sqrt(dot(delta, delta));
      // A light exactly at the vertex keeps a zero vector and so adds no diffuse term.
      if (d != 0) l = {delta.x / d, delta.y / d, delta.z / d};
    } else if (lightFlags & Directional) {
      l = vecFrom(light + LtDirection);
    }
    double f = 1;
    if (lightFlags & Attenuated) {
      const float *a = light + LtAttenuation;
      // Constant, linear and quadratic terms: 1, 0, 0.25 at distance 2 give 1 / (1 + 1) = 0.5.
      f = 1 / (a[0] + d * (a[1] + d * a[2]));
    }
    if (lightFlags & Spot) {
      // k is the cosine between the spot's direction and the ray to the vertex. With minimum 0.5,
      // range 0.5 and exponent 2, k = 0.75 gives 0.5 squared, 0.25. A range near zero makes a
      // hard-edged cone and avoids the division.
      double k = -dot(vecFrom(light + LtDirection), l), minimum = light[LtSpotMinCos], range = light[LtSpotRange];
      if (k >= minimum)
        f *= range <= 0.00001 ? 1.0 : std::pow((k - minimum) / range, static_cast<double>(light[LtSpotExponent]));
      else
        f = 0;
    }
    if (f > 0.001) {
      if (lightFlags & HasAmbient) accumulate(&acc, f, light + LtAmbient, ambient);
      if (lightFlags & HasDiffuse) {
        float q = float(normal.x) * float(l.x) + float(normal.y) * float(l.y) + float(normal.z) * float(l.z);
        // A normal facing away is lit as if flipped, -0.6 counting as 0.6, unless TwoSidedOff is
        // set; then it gets no diffuse light.
        if (!(flags & TwoSidedOff) && q < 0) q = -q;
        if (q > 0) accumulate(&acc, f * q, light + LtDiffuse, diffuse);
      }
    }
    if ((lightFlags & HasSpecular) && material.shininess > 0) {
      // One fixed view direction serves all vertices unless LocalViewer asks for the direction
      // from the vertex to the origin.
      Vec3 view = {0, 0, -1};
      if (flags & LocalViewer) {
        double length = std::sqrt(dot(position, position));
        view = length == 0 ? Vec3{0, 0, 0} : Vec3{-position.x / length, -position.y / length, -position.z / length};
      }
      Vec3 h = {l.x + view.x, l.y + view.y, l.z + view.z};
      double s = dot(normal, h);
      if (s > 0) {
        double h2 = dot(h, h);
        // Divides out the length of h: a normal, l and view all equal to (0, 0, -1) give s = 2 and
        // h2 = 4, so s becomes 1.
        if (h2 != 0 && h2 != 1) s /= std::sqrt(h2);
        accumulate(&acc, std::pow(s, material.shininess), light + LtSpecular, specular);
      }
    }
  }
  return pack(acc);
}

}  // namespace

// vertex buffer, count, lights (Array), material, shader flags
void b3dShadeVertexBuffer() {
  if (!argumentCountIs(vm3d(), 5)) return;
  Words buffer, material;
  int32_t count;
  ProxyOop lightArray = vm3d().stackAt(2), flags = vm3d().stackAt(0);
  if (!countOf(vm3d().stackAt(3), 0x3FFFFFFF, &count) || !vertexBufferOf(vm3d().stackAt(4), count, &buffer) ||
      !wordsSized(vm3d().stackAt(1), MaterialWords, &material) || !vm3d().isSmallInt(flags) ||
      vm3d().isSmallInt(lightArray) || vm3d().classOf(lightArray) != vm3d().arrayClass())
    return vm3d().primFail();
  int32_t lightCount = vm3d().slotCountOf(lightArray);
  if (lightCount > MaxLights) return vm3d().primFail();
  std::vector<Words> lights(static_cast<size_t>(lightCount));
  // No vertex is written until all lights pass, so a failure leaves the buffer as it was.
  for (int32_t i = 0; i < lightCount; i++)
    if (!wordsSized(vm3d().fieldAt(i, lightArray), LightWords, &lights[i])) return vm3d().primFail();
  const float *m = material.floats();
  Surface surface = {fromFloats(m + MtAmbient), fromFloats(m + MtDiffuse), fromFloats(m + MtSpecular),
                     fromFloats(m + MtEmission), m[MtShininess]};
  int32_t shaderFlags = vm3d().smallIntValueOf(flags);
  for (int32_t i = 0; i < count; i++) {
    // Widened because i * 16 leaves 32 bits from i = 2^27 on, which the count limit allows.
    uint32_t *v = buffer.words + static_cast<int64_t>(i) * VertexWords;
    v[VxColour] =
        shadeVertex(reinterpret_cast<float *>(v), v + VxColour, lights.data(), lightCount, surface, shaderFlags);
  }
  answer(vm3d().trueValue());
}

}  // namespace render3d
