/*
 * Builds ICC profiles as byte vectors with Little CMS, except for one header written by hand, and
 * gives tests the means to convert samples, measure colour differences and put a profile into a
 * JPEG. Most builders assemble a library profile, tag it and end in Saved, which serialises and
 * closes it. The CMYK press profiles take a longer path: InkProfile has Table sample an ink model
 * at each grid node, through sRGB and Lab transforms handed over in a Transforms struct. Those
 * transforms have to live until the last table is sampled.
 */
#include "profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace quilbex_test {

namespace {

// Takes over the handle and closes it on each path, so callers must not use it afterwards. The
// first save, without a buffer, only reports the size; the second fills the bytes. A null profile
// or a failed save gives an empty result.
Bytes Saved(cmsHPROFILE profile) {
  Bytes bytes;
  cmsUInt32Number size = 0;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  return bytes;
}

void Describe(cmsHPROFILE profile, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

cmsToneCurve* SrgbCurve() {
  // In order: the exponent, the scale and offset of the power part, the slope of the linear part,
  // and the input where they meet. Below 0.04045 the curve is x / 12.92, from there on ((x +
  // 0.055) / 1.055) ^ 2.4.
  const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// The ink model of CmykProfile: each ink takes away its share of light, in
// sRGB values; black takes half of the gray. Weaker inks (strength below 1)
// take away that much less.
void InksToSrgb(const double cmyk[4], double rgb[3], double strength) {
  // At strength 1, full cyan with half black gives red 0 * 0.5 = 0, and green and blue 1 * 0.5 =
  // 0.5.
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - strength * cmyk[i]) * (1 - strength * cmyk[3]);
}
void SrgbToInks(const double rgb[3], double cmyk[4], double strength) {
  double r = std::clamp(rgb[0], 0.0, 1.0), g = std::clamp(rgb[1], 0.0, 1.0),
         b = std::clamp(rgb[2], 0.0, 1.0);
  // The black share is at most 0.5, so the division by 1 - k below cannot meet zero. Gray 0.5
  // gives k = 0.25 and colour inks of 1 - 0.5 / 0.75 = 1/3, which InksToSrgb turns back into 2/3 *
  // 0.75 = 0.5.
  double k = 0.5 * (1 - std::max({r, g, b}));
  cmyk[3] = std::clamp(k / strength, 0.0, 1.0);
  const double in[3] = {r, g, b};
  // Dividing by the strength undoes the weaker inks until the clamp stops it. At strength 0.75,
  // sRGB black asks for 1.33 of each colour ink and gets 1, which draws as 0.25 * 0.5 = 0.125. The
  // strength must not be 0.
  for (int i = 0; i < 3; ++i) cmyk[i] = std::clamp((1 - in[i] / (1 - k)) / strength, 0.0, 1.0);
}

// The cargo of both samplers. The transforms serve all intents, while the strength changes from
// one intent to the next.
struct Transforms {
  cmsHTRANSFORM toLab;
  cmsHTRANSFORM fromLab;
  double strength;
};

// Samples a device to PCS table: 16-bit inks become shares from 0 to 1, then sRGB, then encoded
// Lab. Returning 1 lets the sampling go on; 0 would stop it.
int InksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const Transforms& t = *static_cast<Transforms*>(cargo);
  double cmyk[4], rgb[3];
  for (int i = 0; i < 4; ++i) cmyk[i] = in[i] / 65535.0;
  InksToSrgb(cmyk, rgb, t.strength);
  cmsCIELab lab;
  cmsDoTransform(t.toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

int LabToInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const Transforms& t = *static_cast<Transforms*>(cargo);
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3], cmyk[4];
  // Lab nodes outside the sRGB gamut can come back below 0 or above 1. SrgbToInks clamps them, so
  // the products below fit in 16 bits.
  cmsDoTransform(t.fromLab, &lab, rgb, 1);
  SrgbToInks(rgb, cmyk, t.strength);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<cmsUInt16Number>(std::lround(cmyk[i] * 65535));
  return 1;
}

cmsPipeline* Table(int inputs, int outputs, int points, cmsSAMPLER16 sampler, void* cargo) {
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputs),
                                       static_cast<cmsUInt32Number>(outputs));
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(points),
                                          static_cast<cmsUInt32Number>(inputs),
                                          static_cast<cmsUInt32Number>(outputs), nullptr);
  // Calls the sampler for every node before it returns, so the cargo is needed only during this
  // call. The nodes number points to the power of inputs: 17^4 = 83521 for CMYK, 33^3 = 35937 for
  // Lab.
  cmsStageSampleCLut16bit(clut, sampler, cargo, 0);
  // A table is stored between curves (identity ones here).
  cmsPipelineInsertStage(pipe, cmsAT_END,
                         cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(inputs), nullptr));
  // From here the pipeline owns the stage, and cmsPipelineFree releases both.
  cmsPipelineInsertStage(pipe, cmsAT_END, clut);
  cmsPipelineInsertStage(pipe, cmsAT_END,
                         cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(outputs), nullptr));
  return pipe;
}

}  // namespace

Bytes ProfileFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes SrgbProfile() { return Saved(cmsCreate_sRGBProfile()); }

Bytes DisplayP3Profile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  cmsToneCurve* curve = SrgbCurve();
  // One curve serves all three channels, so it is freed once, after the profile has taken its
  // copies.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  Describe(p, "Display P3 (test)");
  return Saved(p);
}

Bytes GrayProfile(double gamma) {
  // Zero and negative values both choose the sRGB curve.
  cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, gamma) : SrgbCurve();
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  Describe(p, gamma == 1.0 ? "Linear gray (test)" : "Gray (test)");
  return Saved(p);
}

namespace {

// A CMYK output profile of the ink model in tables: for each intent, the
// strength of its inks (0: no tables of that intent).
Bytes InkProfile(int headerIntent, const double strengths[3], const cmsCIEXYZ& paper,
                 const char* description) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  Transforms t;
  t.toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  t.fromLab = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL,
                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  // The transforms keep what they need from the profiles, which can be closed already.
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);

  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  // Version 4 goes with the Lab encoding that cmsFloat2LabEncoded writes and cmsLabEncoded2Float
  // reads in the samplers.
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsSetHeaderRenderingIntent(p, static_cast<cmsUInt32Number>(headerIntent));
  Describe(p, description);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, &paper);
  // The index is the ICC intent: 0 perceptual, 1 colorimetric, 2 saturation. The strengths follow
  // the same order.
  const cmsTagSignature toTags[3] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
  const cmsTagSignature fromTags[3] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
  for (int i = 0; i < 3; ++i) {
    if (strengths[i] == 0) continue;
    // Must be set before the Table calls, which run the samplers at once.
    t.strength = strengths[i];
    cmsPipeline* toLab = Table(4, 3, 17, InksToLab, &t);
    cmsPipeline* fromLab = Table(3, 4, 33, LabToInks, &t);
    cmsWriteTag(p, toTags[i], toLab);
    cmsWriteTag(p, fromTags[i], fromLab);
    cmsPipelineFree(toLab);
    cmsPipelineFree(fromLab);
  }
  cmsDeleteTransform(t.toLab);
  cmsDeleteTransform(t.fromLab);
  return Saved(p);
}

}  // namespace

Bytes CmykProfile() {
  // The 0 leaves out the saturation pair. Each other pair holds 83521 * 3 + 35937 * 4 values of 16
  // bits, about 789 KB, so two make about 1.5 MB.
  const double strengths[3] = {1, 1, 0};
  return InkProfile(INTENT_RELATIVE_COLORIMETRIC, strengths, *cmsD50_XYZ(),
                    "Multiplying inks (test)");
}

Bytes PressProfile(int headerIntent) {
  // Full cyan leaves 1 - 0.75 = 0.25 of the red light in the outer two intents and none in the
  // colorimetric one.
  const double strengths[3] = {0.75, 1, 0.75};
  // D50 white with X and Y scaled by 0.9 and Z by 0.85, so the paper is slightly yellow as well as
  // darker.
  const cmsCIEXYZ paper = {0.9642 * 0.9, 0.9, 0.8249 * 0.85};
  return InkProfile(headerIntent, strengths, paper, "Press inks (test)");
}

Bytes HeaderOnlyProfile() {
  Bytes p(132, 0);
  auto put = [&p](size_t at, uint32_t value) {
    // ICC numbers are big-endian: 132 at offset 0 becomes the bytes 00 00 00 84.
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
  };
  put(0, 132);          // its size
  put(8, 0x02100000);   // version 2.1
  put(12, 0x6D6E7472);  // 'mntr': a display
  put(16, 0x52474220);  // 'RGB '
  put(20, 0x58595A20);  // 'XYZ ': the PCS
  put(36, 0x61637370);  // 'acsp'
  // Fixed point with 16 fraction bits: 0xF6D6 / 65536 = 0.9642 for X, then 1.0 for Y and 0.8249
  // for Z.
  put(68, 0x0000F6D6);  // the D50 illuminant
  put(72, 0x00010000);
  put(76, 0x0000D32D);
  return p;             // and a tag count of 0
}

// The library makes these as abstract profiles; as colour space profiles
// they are what a picture might carry.
Bytes LabProfile() {
  cmsHPROFILE p = cmsCreateLab4Profile(nullptr);
  cmsSetDeviceClass(p, cmsSigColorSpaceClass);
  return Saved(p);
}
Bytes XyzProfile() {
  cmsHPROFILE p = cmsCreateXYZProfile();
  cmsSetDeviceClass(p, cmsSigColorSpaceClass);
  return Saved(p);
}
Bytes AbstractProfile() {
  return Saved(cmsCreateBCHSWabstractProfile(17, 10, 1.2, 0, 0, 0, 0));
}

Bytes DeviceLinkProfile() {
  cmsHPROFILE a = cmsCreate_sRGBProfile();
  cmsHPROFILE b = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  // The link is a profile of its own, so the transform and both sources can go before it is saved.
  cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
  cmsDeleteTransform(t);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  return Saved(link);
}

Bytes NamedColourProfile() {
  cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 1, 4, "", "");
  cmsUInt16Number pcs[3] = {0x8000, 0x8000, 0x8000};
  cmsUInt16Number colorant[cmsMAXCHANNELS] = {};
  cmsAppendNamedColor(list, "gray", pcs, colorant);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigNamedColorClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsWriteTag(p, cmsSigNamedColor2Tag, list);
  cmsFreeNamedColorList(list);
  return Saved(p);
}

// Returns an empty vector when either profile cannot be opened or no transform can be made between
// them.
std::vector<unsigned char> Convert(const Bytes& from, const Bytes& to,
                                   const std::vector<unsigned char>& samples,
                                   int fromChannels, int toChannels) {
  auto format = [](int channels) -> cmsUInt32Number {
    return channels == 1 ? TYPE_GRAY_8 : channels == 3 ? TYPE_RGB_8 : TYPE_CMYK_8;
  };
  cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
  std::vector<unsigned char> out;
  if (a != nullptr && b != nullptr) {
    cmsHTRANSFORM t = cmsCreateTransform(a, format(fromChannels), b, format(toChannels),
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (t != nullptr) {
      // Whole pixels only: 10 bytes of RGB count as 3 pixels and give 12 bytes of CMYK.
      size_t pixels = samples.size() / static_cast<size_t>(fromChannels);
      out.resize(pixels * static_cast<size_t>(toChannels));
      cmsDoTransform(t, samples.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
      cmsDeleteTransform(t);
    }
  }
  if (a != nullptr) cmsCloseProfile(a);
  if (b != nullptr) cmsCloseProfile(b);
  return out;
}

std::vector<Lab> SrgbToLab(const std::vector<unsigned char>& samples, int channels) {
  std::vector<unsigned char> rgb;
  if (channels == 1) {
    // Equal red, green and blue stand for gray, so one sRGB transform serves both channel counts.
    for (unsigned char v : samples) rgb.insert(rgb.end(), {v, v, v});
  } else {
    rgb = samples;
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  std::vector<Lab> out(rgb.size() / 3);
  std::vector<cmsCIELab> values(out.size());
  cmsDoTransform(t, rgb.data(), values.data(), static_cast<cmsUInt32Number>(out.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = {values[i].L, values[i].a, values[i].b};
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return out;
}

double DeltaE76(const Lab& x, const Lab& y) {
  return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) +
                   (x.b - y.b) * (x.b - y.b));
}

// Cuts all the parts first, because each segment states the total count, then numbers and writes
// them. partSize must be above 0 for the loop to advance, and at most 65519: the 16-bit segment
// length also counts its own 2 bytes and the 14 before the data.
Bytes WithProfile(const Bytes& jpeg, const Bytes& profile, size_t partSize,
                  const std::vector<int>& order) {
  std::vector<Bytes> parts;
  for (size_t from = 0; from < profile.size(); from += partSize) {
    size_t to = std::min(profile.size(), from + partSize);
    // The explicit length 12 keeps the zero that ends the identifier. The two bytes pushed next
    // hold places for the sequence number and the count.
    Bytes body = ToBytes(std::string("ICC_PROFILE\0", 12));
    body.push_back(0);
    body.push_back(0);
    body.insert(body.end(), profile.begin() + static_cast<long>(from),
                profile.begin() + static_cast<long>(to));
    parts.push_back(body);
  }
  const int count = static_cast<int>(parts.size());
  Bytes segments;
  for (int n = 0; n < count; ++n) {
    // A part keeps its own number wherever it is written: order {1, 0} puts part 2 before part 1.
    // A non-empty order needs an entry for each part, from 0 to count - 1.
    int i = order.empty() ? n : order[static_cast<size_t>(n)];
    Bytes& body = parts[static_cast<size_t>(i)];
    body[12] = static_cast<unsigned char>(i + 1);
    // The count is one byte, so a profile may have at most 255 parts.
    body[13] = static_cast<unsigned char>(count);
    Jpeg segment;
    segment.Segment(0xE2, body);
    segments.insert(segments.end(), segment.bytes.begin(), segment.bytes.end());
  }
  size_t at = 2;
  // Skips SOI, the APP0 marker and its big-endian length: a usual JFIF segment of length 16 gives
  // 4 + 16 = 20. Without APP0 the profile goes right after SOI, at 2.
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + jpeg[4] * 256u + jpeg[5];
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
  return out;
}

}  // namespace quilbex_test
