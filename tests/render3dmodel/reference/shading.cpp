// Lighting of one vertex in double: emission, then per light its ambient,
// diffuse and specular terms scaled by attenuation and the spot cone.
#include <algorithm>
#include <cmath>

#include "tests/render3dmodel/reference/model.h"

namespace render3dmodel {
namespace {

// Sums the light at one vertex channel by channel, red first and alpha last. shadeChannels starts
// from the emission, finds a direction and strength for each light and adds its terms through
// addProduct; packChannels turns such a sum into bytes. Position and normal are taken in eye
// space, with the viewer at the origin.
double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec4 unpack(uint32_t argb) {
  return {((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, (argb >> 24) / 255.0};
}

// acc += scale x a x b, channel by channel.
void addProduct(Vec4 &acc, double scale, const Vec4 &a, const Vec4 &b) {
  for (int i = 0; i < 4; i++) acc[i] += scale * a[i] * b[i];
}

// For unit vectors k is the cosine between the cone's axis and the ray from light to vertex. With
// spotMinCos 0.5, spotRange 0.25 and exponent 2, k = 0.625 gives 0.5 squared, 0.25. A tiny range
// returns 1 rather than dividing by it.
double spotFactor(const Light &light, const Vec3 &towardsLight) {
  double k = -dot(light.direction, towardsLight);
  if (k < light.spotMinCos) return 0;
  if (light.spotRange <= 0.00001) return 1;
  return std::pow((k - light.spotMinCos) / light.spotRange, light.spotExponent);
}

}  // namespace

Vec4 shadeChannels(const Vertex &v, const std::vector<Light> &lights, const Material &m, uint32_t flags) {
  Vec4 colour = unpack(v.colour);
  Vec4 acc = m.emission;
  if (flags & ColourAddsEmission)
    for (int i = 0; i < 4; i++) acc[i] += colour[i];
  // Both outlive one light: a directional light leaves distance as it was, and a light with
  // neither flag reuses the previous direction too.
  Vec3 towardsLight{};
  double distance = 0;
  for (const Light &light : lights) {
    if (light.flags & Positional) {
      Vec3 d{light.position[0] - v.position[0], light.position[1] - v.position[1], light.position[2] - v.position[2]};
      distance = std::sqrt(dot(d, d));
      // A light at the vertex itself gets a zero direction instead of NaN, so its diffuse term
      // drops out.
      towardsLight = distance == 0 ? Vec3{0, 0, 0} : Vec3{d[0] / distance, d[1] / distance, d[2] / distance};
    } else if (light.flags & Directional) {
      towardsLight = light.direction;
    }
    double f = 1;
    if (light.flags & Attenuated)
      f = 1 / (light.attenuation[0] + distance * (light.attenuation[1] + distance * light.attenuation[2]));
    if (light.flags & Spot) f *= spotFactor(light, towardsLight);
    if (f > 0.001) {
      if (light.flags & HasAmbient)
        addProduct(acc, f, light.ambient, (flags & ColourIsAmbient) ? colour : m.ambient);
      if (light.flags & HasDiffuse) {
        double q = dot(v.normal, towardsLight);
        // Without OneSided a normal facing away is lit as strongly as one facing the light.
        if (!(flags & OneSided)) q = std::fabs(q);
        if (q > 0) addProduct(acc, f * q, light.diffuse, (flags & ColourIsDiffuse) ? colour : m.diffuse);
      }
    }
    if ((light.flags & HasSpecular) && m.shininess > 0) {
      Vec3 viewer{0, 0, -1};
      if (flags & LocalViewer) {
        double length = std::sqrt(dot(v.position, v.position));
        viewer = {-v.position[0] / length, -v.position[1] / length, -v.position[2] / length};
      }
      Vec3 h{towardsLight[0] + viewer[0], towardsLight[1] + viewer[1], towardsLight[2] + viewer[2]};
      double s = dot(v.normal, h), square = dot(h, h);
      if (s > 0) {
        // Divides out the length of h: with h = (0, 0, -2) and normal (0, 0, -1), s goes from 2 to
        // 1.
        if (square != 0 && square != 1) s /= std::sqrt(square);
        addProduct(acc, std::pow(s, m.shininess), light.specular, (flags & ColourIsSpecular) ? colour : m.specular);
      }
    }
  }
  return acc;
}

uint32_t packChannels(const Vec4 &rgba) {
  auto byte = [](double c) {
    // Clamping comes before the cast because converting an out-of-range double to uint32_t is
    // undefined; 1.2 gives 306, then 255.
    double scaled = std::trunc(c * 255);
    return static_cast<uint32_t>(std::clamp(scaled, 0.0, 255.0));
  };
  return byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
}

}  // namespace render3dmodel
