#include "colour/icc.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

namespace quilbex {

namespace {

// Longest line the document may hold (the DSC limit).
constexpr size_t MAX_LINE_LENGTH = 255;

// Largest difference, in a 0..1 scale, at which a profile's colours still
// count as sRGB's: about two and a half steps of 255, well within what
// different tables of the sRGB curve give, and far from any other space.
constexpr double SRGB_TOLERANCE = 0.01;

// The first message that the colour library gives within one use, kept in
// the user data of that use's own context so that conversions running at
// once never mix their messages.
void KeepFirstError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* errors = static_cast<std::string*>(cmsGetContextUserData(context));
  if (errors != nullptr && errors->empty() && text != nullptr) *errors = text;
}

struct ContextCloser {
  void operator()(void* context) const {
    cmsDeleteContext(static_cast<cmsContext>(context));
  }
};
struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformCloser {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct CurveCloser {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using ContextHandle = std::unique_ptr<void, ContextCloser>;
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::unique_ptr<void, TransformCloser>;
using CurveHandle = std::unique_ptr<cmsToneCurve, CurveCloser>;

// One use of the colour library: its context, whose messages go to errors,
// and the profile opened in it.
struct Use {
  std::string errors;
  ContextHandle context;
  ProfileHandle profile;
};

// The message as one printable line.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) line += c;
    else if (c == '\n' || c == '\t') line += ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Opens the profile in a context of its own; false with the reason when the
// library cannot read it.
bool OpenProfile(const std::vector<unsigned char>& bytes, Use& use,
                 std::string& reason) {
  use.context.reset(cmsCreateContext(nullptr, &use.errors));
  if (!use.context) {
    reason = "the colour library cannot start";
    return false;
  }
  cmsSetLogErrorHandlerTHR(static_cast<cmsContext>(use.context.get()),
                           KeepFirstError);
  use.profile.reset(cmsOpenProfileFromMemTHR(
      static_cast<cmsContext>(use.context.get()), bytes.data(),
      static_cast<cmsUInt32Number>(bytes.size())));
  if (!use.profile) {
    reason = "Little CMS cannot read it";
    if (!use.errors.empty()) reason += " (" + OneLine(use.errors) + ")";
    return false;
  }
  return true;
}

std::string Description(cmsHPROFILE profile) {
  char text[256] = {};
  if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text,
                             sizeof text) == 0) {
    return "";
  }
  std::string description = OneLine(text);
  if (description.size() > 80) description.resize(80);
  return description;
}

const char* SpaceName(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigGrayData: return "a gray";
    case cmsSigRgbData: return "an RGB";
    case cmsSigCmykData: return "a CMYK";
    default: return nullptr;
  }
}

// Whether the profile can give the colour space of a picture of
// components components; otherwise the reason.
bool Fits(cmsHPROFILE profile, int components, std::string& reason) {
  switch (cmsGetDeviceClass(profile)) {
    case cmsSigLinkClass:
      reason = "it is a device link profile";
      return false;
    case cmsSigAbstractClass:
      reason = "it is an abstract profile";
      return false;
    case cmsSigNamedColorClass:
      reason = "it is a named colour profile";
      return false;
    default:
      break;
  }
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  if (space == cmsSigLabData) {
    reason = "it is a Lab profile";
    return false;
  }
  if (space == cmsSigXYZData) {
    reason = "it is an XYZ profile";
    return false;
  }
  const char* name = SpaceName(space);
  if (name == nullptr) {
    reason = "its colour space is not gray, RGB or CMYK";
    return false;
  }
  const int expected = space == cmsSigGrayData ? 1 : space == cmsSigRgbData ? 3 : 4;
  if (expected != components) {
    char text[96];
    std::snprintf(text, sizeof text, "it is %s profile and the picture has %d "
                  "component%s", name, components, components == 1 ? "" : "s");
    reason = text;
    return false;
  }
  return true;
}

// Whether the profile's colours are sRGB's (for gray, those of the sRGB
// tone curve): a grid of values taken through it into sRGB comes back
// unchanged within the tolerance.
bool LikeSrgb(cmsContext context, cmsHPROFILE profile, int components) {
  if (components == 4) return false;
  ProfileHandle reference;
  cmsUInt32Number format;
  if (components == 3) {
    reference.reset(cmsCreate_sRGBProfileTHR(context));
    format = TYPE_RGB_DBL;
  } else {
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055,
                                           1 / 12.92, 0.04045};
    CurveHandle curve(cmsBuildParametricToneCurve(context, 4, srgbCurve));
    if (!curve) return false;
    reference.reset(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve.get()));
    format = TYPE_GRAY_DBL;
  }
  if (!reference) return false;
  TransformHandle transform(cmsCreateTransformTHR(
      context, profile, format, reference.get(), format,
      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
  if (!transform) return false;
  constexpr int STEPS = 6;
  const int points = components == 3 ? STEPS * STEPS * STEPS : STEPS;
  for (int i = 0; i < points; ++i) {
    double in[3] = {(i % STEPS) / double(STEPS - 1),
                    (i / STEPS % STEPS) / double(STEPS - 1),
                    (i / (STEPS * STEPS)) / double(STEPS - 1)};
    double out[3] = {};
    cmsDoTransform(transform.get(), in, out, 1);
    for (int c = 0; c < components; ++c) {
      if (!(std::fabs(out[c] - in[c]) <= SRGB_TOLERANCE)) return false;
    }
  }
  return true;
}


// The library leaves out the definition of a tone curve procedure when the
// curve is the identity, yet still loads it (as "/lcms2gammaproc load"),
// which ends the document with an undefined name. Such a procedure is
// defined as the empty one right after the line that saves the name's
// earlier value, so that the line that restores it still follows.
void DefineIdentityProcedures(std::string& text) {
  static const char SAVE[] = "currentdict /";
  size_t at = 0;
  while ((at = text.find(SAVE, at)) != std::string::npos) {
    const size_t nameStart = at + sizeof SAVE - 1;
    const size_t nameEnd = text.find(' ', nameStart);
    const size_t lineEnd = text.find('\n', at);
    if (nameEnd == std::string::npos || lineEnd == std::string::npos) return;
    const std::string name = text.substr(nameStart, nameEnd - nameStart);
    at = lineEnd + 1;
    if (text.compare(nameEnd, 7, " known ") != 0) continue;
    const std::string defined[] = {"\n/" + name + " {", "\n/" + name + " /",
                                   "\n/" + name + " ["};
    bool isDefined = false;
    for (const std::string& d : defined) isDefined = isDefined || text.find(d) != std::string::npos;
    if (!isDefined && text.find("/" + name + " load", at) != std::string::npos) {
      const std::string definition = "/" + name + " {} def\n";
      text.insert(at, definition);
      at += definition.size();
    }
  }
}

// The work of CleanPostScript, on the library's buffer.
bool CleanText(const char* text, size_t size, std::string& clean) {
  clean.clear();
  clean.reserve(size);
  bool inHex = false;  // inside <...>, which may be broken anywhere
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && text[end] != '\n') ++end;
    std::string line;
    for (size_t i = start; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\r') continue;
      if (c == '\t') c = ' ';
      if (c < 0x20 || c > 0x7E) return false;
      line += static_cast<char>(c);
    }
    start = end + 1;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '%') continue;

    // Where the line may be broken, following the hexadecimal strings.
    std::vector<bool> breakable(line.size() + 1, false);
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (i > 0 && (line[i - 1] == ' ' || (inHex && c != '>'))) breakable[i] = true;
      if (inHex) {
        if (c == '>') inHex = false;
      } else if (c == '<') {
        if (i + 1 < line.size() && line[i + 1] == '<') {
          ++i;  // a dictionary, not a string
        } else {
          inHex = true;
        }
      }
    }
    size_t from = 0;
    while (line.size() - from > MAX_LINE_LENGTH) {
      size_t cut = from + MAX_LINE_LENGTH;
      while (cut > from && !breakable[cut]) --cut;
      if (cut == from) return false;
      clean.append(line, from, cut - from);
      clean += '\n';
      from = cut;
    }
    clean.append(line, from, std::string::npos);
    clean += '\n';
  }
  return !clean.empty();
}

}  // namespace

IccIntent IccSpaceIntent(const std::vector<unsigned char>& profile) {
  // The header's rendering intent field, as the library reads it: a
  // big-endian number at byte 64.
  constexpr size_t INTENT_FIELD = 64;
  if (profile.size() < INTENT_FIELD + 4) return ICC_RELATIVE_COLORIMETRIC;
  uint32_t field = 0;
  for (size_t i = INTENT_FIELD; i < INTENT_FIELD + 4; ++i) field = field << 8 | profile[i];
  if (field == INTENT_SATURATION) return ICC_SATURATION;
  if (field == INTENT_ABSOLUTE_COLORIMETRIC) return ICC_ABSOLUTE_COLORIMETRIC;
  return ICC_RELATIVE_COLORIMETRIC;
}

bool CleanPostScript(const std::string& text, std::string& clean) {
  return CleanText(text.data(), text.size(), clean);
}

namespace {

// The last profile's summary, for the same reason as the colour space
// below: without -i every file with a profile is compared with sRGB, which
// takes a few milliseconds, more than the rest of a small file's conversion.
struct CachedSummary {
  std::vector<unsigned char> profile;
  int components = 0;
  IccSummary summary;
};
std::mutex summaryLock;
CachedSummary lastSummary;

IccSummary Summarise(const std::vector<unsigned char>& profile, int components);

}  // namespace

IccSummary SummariseIccProfile(const std::vector<unsigned char>& profile,
                               int components) {
  {
    std::lock_guard<std::mutex> hold(summaryLock);
    if (lastSummary.components == components && lastSummary.profile == profile) {
      return lastSummary.summary;
    }
  }
  IccSummary summary = Summarise(profile, components);
  std::lock_guard<std::mutex> hold(summaryLock);
  lastSummary.profile = profile;
  lastSummary.components = components;
  lastSummary.summary = summary;
  return summary;
}

namespace {

IccSummary Summarise(const std::vector<unsigned char>& profile, int components) {
  IccSummary summary;
  Use use;
  if (!OpenProfile(profile, use, summary.reason)) return summary;
  summary.readable = true;
  summary.description = Description(use.profile.get());
  summary.fits = Fits(use.profile.get(), components, summary.reason);
  if (summary.fits) {
    summary.likeSrgb = LikeSrgb(static_cast<cmsContext>(use.context.get()),
                                use.profile.get(), components);
  }
  return summary;
}

// The last profile's result. Many files of one camera or one press carry
// the same profile, and a CMYK profile's space takes a large table that is
// slow to make (about 0.3 s a file, against a few milliseconds for the
// whole conversion): -d makes it once. Shared by the threads of -j.
struct CachedSpace {
  std::vector<unsigned char> profile;
  int components = 0;
  bool made = false;
  std::string space, description, reason;
};
std::mutex cacheLock;
CachedSpace cache;

bool MakeColourSpace(const std::vector<unsigned char>& profile, int components,
                     std::string& space, std::string& description,
                     std::string& reason);

}  // namespace

bool IccColourSpace(const std::vector<unsigned char>& profile, int components,
                    std::string& space, std::string& description,
                    std::string& reason) {
  {
    std::lock_guard<std::mutex> hold(cacheLock);
    if (cache.components == components && cache.profile == profile) {
      space = cache.space;
      description = cache.description;
      reason = cache.reason;
      return cache.made;
    }
  }
  const bool made = MakeColourSpace(profile, components, space, description, reason);
  std::lock_guard<std::mutex> hold(cacheLock);
  cache.profile = profile;
  cache.components = components;
  cache.made = made;
  cache.space = space;
  cache.description = description;
  cache.reason = reason;
  return made;
}

namespace {

bool MakeColourSpace(const std::vector<unsigned char>& profile, int components,
                     std::string& space, std::string& description,
                     std::string& reason) {
  space.clear();
  description.clear();
  Use use;
  if (!OpenProfile(profile, use, reason)) return false;
  cmsHPROFILE opened = use.profile.get();
  description = Description(opened);
  if (!Fits(opened, components, reason)) return false;

  cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC;
  switch (IccSpaceIntent(profile)) {
    case ICC_SATURATION: intent = INTENT_SATURATION; break;
    case ICC_ABSOLUTE_COLORIMETRIC: intent = INTENT_ABSOLUTE_COLORIMETRIC; break;
    case ICC_RELATIVE_COLORIMETRIC: break;
  }
  cmsContext context = static_cast<cmsContext>(use.context.get());
  cmsUInt32Number size = cmsGetPostScriptCSA(context, opened, intent, 0, nullptr, 0);
  std::string text;
  if (size > 0) {
    text.resize(size);
    size = cmsGetPostScriptCSA(context, opened, intent, 0, &text[0], size);
    text.resize(size);
  }
  if (size == 0) {
    reason = "Little CMS cannot make a PostScript colour space of it";
    if (!use.errors.empty()) reason += " (" + OneLine(use.errors) + ")";
    return false;
  }
  DefineIdentityProcedures(text);
  if (!CleanText(text.data(), text.size(), space)) {
    space.clear();
    reason = "its PostScript colour space is not plain 7-bit text";
    return false;
  }
  return true;
}

}  // namespace

std::vector<unsigned char> SrgbProfileVersion2() {
  std::vector<unsigned char> bytes;
  ContextHandle context(cmsCreateContext(nullptr, nullptr));
  if (!context) return bytes;
  cmsContext c = static_cast<cmsContext>(context.get());
  ProfileHandle profile(cmsCreate_sRGBProfileTHR(c));
  if (!profile) return bytes;
  cmsSetProfileVersion(profile.get(), 2.1);
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) {
    return bytes;
  }
  bytes.resize(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size) ||
      bytes.size() < 128) {
    bytes.clear();
    return bytes;
  }
  // The library stamps the header with the time the profile was made
  // (bytes 24 to 35: year, month, day, hour, minute, second); a fixed time,
  // 2000-01-01 00:00:00, keeps the same inputs giving the same document.
  static const unsigned char FIXED_TIME[12] = {0x07, 0xD0, 0, 1, 0, 1,
                                               0,    0,    0, 0, 0, 0};
  std::copy(FIXED_TIME, FIXED_TIME + 12, bytes.begin() + 24);
  return bytes;
}

int IccMajorVersion(const std::vector<unsigned char>& profile) {
  return profile.size() < 128 ? 0 : profile[8];
}

bool ReadOutputIntentProfile(const std::vector<unsigned char>& profile,
                             bool version4, int& components,
                             std::string& description, std::string& reason) {
  Use use;
  if (!OpenProfile(profile, use, reason)) return false;
  cmsHPROFILE p = use.profile.get();
  description = Description(p);
  const int version = IccMajorVersion(profile);
  if (version != 2 && !(version4 && version == 4)) {
    char text[96];
    std::snprintf(text, sizeof text, "it is of ICC version %d, and %s", version,
                  version4 ? "PDF/A-2 takes versions 2 and 4"
                           : "PDF/A-1 takes version 2 only");
    reason = text;
    return false;
  }
  const cmsProfileClassSignature type = cmsGetDeviceClass(p);
  if (type != cmsSigOutputClass && type != cmsSigDisplayClass &&
      type != cmsSigColorSpaceClass) {
    reason = "it is not an output, display or colour space profile";
    return false;
  }
  switch (cmsGetColorSpace(p)) {
    case cmsSigGrayData: components = 1; break;
    case cmsSigRgbData: components = 3; break;
    case cmsSigCmykData: components = 4; break;
    default:
      reason = "its colour space is not gray, RGB or CMYK";
      return false;
  }
  return true;
}

}  // namespace quilbex
