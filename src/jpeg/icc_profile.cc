/*
 * Recognises profile segments, takes each one apart and joins the parts into one profile. Reading
 * a part rejects nothing: damage is kept as flags, and the join turns the first fault it meets
 * into the reason for refusing the whole profile. The join checks all parts before it copies a
 * byte, then compares the result with the size the profile states.
 */
#include "jpeg/icc_profile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quilbex {

namespace {

constexpr char ICC_IDENTIFIER[] = "ICC_PROFILE";  // with its NUL: 12 bytes

// The smallest profile: the 128-byte header and the tag count.
constexpr size_t MIN_PROFILE_SIZE = 132;

std::string Phrase(const char* format, int a, int b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

bool IsIccBody(const unsigned char* body, size_t size) {
  return size >= sizeof ICC_IDENTIFIER &&
         std::memcmp(body, ICC_IDENTIFIER, sizeof ICC_IDENTIFIER) == 0;
}

IccPart ReadIccPart(const unsigned char* body, size_t size, size_t declaredSize) {
  IccPart part;
  // Both flags can be set. A body that is too short keeps sequence and count at 0, so the join
  // must test the flags before those numbers.
  part.cutOff = size < declaredSize;
  part.tooShort = size < ICC_SEGMENT_HEADER_SIZE;
  if (part.tooShort) return part;
  part.sequence = body[12];
  part.count = body[13];
  part.data.assign(body + ICC_SEGMENT_HEADER_SIZE, body + size);
  return part;
}

bool JoinIccParts(const std::vector<IccPart>& parts,
                  std::vector<unsigned char>& profile, std::string& reason) {
  profile.clear();
  if (parts.empty()) {
    reason = "no profile segments";
    return false;
  }
  if (parts.size() > MAX_ICC_PARTS) {
    reason = "there are more than 255 segments";
    return false;
  }
  const int count = parts[0].count;
  // Slot 0 stays unused so that a sequence number is its own index. The pointers refer into parts,
  // which must stay unchanged until the copy below.
  std::vector<const IccPart*> bySequence(static_cast<size_t>(count) + 1, nullptr);
  for (const IccPart& part : parts) {
    if (part.cutOff) {
      reason = "a segment is cut off by the end of the file";
      return false;
    }
    if (part.tooShort) {
      reason = "a segment ends before its sequence number and count";
      return false;
    }
    if (part.count == 0) {
      reason = "a segment gives a count of 0";
      return false;
    }
    if (part.count != count) {
      reason = Phrase("the segments give counts of %d and %d", count, part.count);
      return false;
    }
    // Must precede the lookup: the sequence byte can be up to 255, while the table has only count
    // + 1 slots.
    if (part.sequence < 1 || part.sequence > count) {
      reason = Phrase("segment number %d is outside 1 to %d", part.sequence, count);
      return false;
    }
    const IccPart*& slot = bySequence[static_cast<size_t>(part.sequence)];
    if (slot != nullptr) {
      reason = Phrase("segment %d of %d is repeated", part.sequence, count);
      return false;
    }
    slot = &part;
  }
  size_t total = 0;
  for (int i = 1; i <= count; ++i) {
    const IccPart* part = bySequence[static_cast<size_t>(i)];
    if (part == nullptr) {
      reason = Phrase("segment %d of %d is missing", i, count);
      return false;
    }
    total += part->data.size();
  }
  // Also guarantees the four bytes read below for the size field.
  if (total < MIN_PROFILE_SIZE) {
    reason = "it is too short to be a profile";
    return false;
  }
  profile.reserve(total);
  for (int i = 1; i <= count; ++i) {
    const std::vector<unsigned char>& data = bySequence[static_cast<size_t>(i)]->data;
    profile.insert(profile.end(), data.begin(), data.end());
  }
  // The profile's first field is its own size, big-endian.
  const uint32_t declared = static_cast<uint32_t>(profile[0]) << 24 |
                            static_cast<uint32_t>(profile[1]) << 16 |
                            static_cast<uint32_t>(profile[2]) << 8 |
                            static_cast<uint32_t>(profile[3]);
  // Bytes 00 00 02 0C declare 524, so the parts must hold exactly 524 bytes together.
  if (declared != total) {
    reason = "its size field says " + std::to_string(declared) +
             " bytes, the segments hold " + std::to_string(total);
    // The profile is already filled here; clearing it leaves it empty, as after every other
    // refusal.
    profile.clear();
    return false;
  }
  return true;
}

}  // namespace quilbex
