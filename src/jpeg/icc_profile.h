// Joins an ICC profile carried in APP2 segments. A profile too large for one
// segment is split over several, each body "ICC_PROFILE\0", its sequence
// number (from 1) and the count of segments, then its part of the profile;
// the segments may come in any order.
#ifndef QUILBEX_JPEG_ICC_PROFILE_H
#define QUILBEX_JPEG_ICC_PROFILE_H

#include <cstddef>
#include <string>
#include <vector>

namespace quilbex {

// The identifier and the two numbers before a part of the profile.
inline constexpr size_t ICC_SEGMENT_HEADER_SIZE = 14;

// The most parts a profile can have: the sequence number is one byte. The
// scan keeps one more at most, which is enough to refuse the profile, so
// that a file of endless segments cannot fill the memory.
inline constexpr size_t MAX_ICC_PARTS = 255;

// One APP2 segment that holds a part of a profile, as read.
struct IccPart {
  int sequence = 0;
  int count = 0;
  bool cutOff = false;     // the input ended inside the segment
  bool tooShort = false;   // the body ends before the two numbers
  std::vector<unsigned char> data;
};

// True when an APP2 body begins with the profile identifier.
bool IsIccBody(const unsigned char* body, size_t size);

// The part held by an APP2 body that IsIccBody accepts. declaredSize is the
// body's size by the segment length; a smaller size means the input ended
// inside it.
IccPart ReadIccPart(const unsigned char* body, size_t size, size_t declaredSize);

// Joins the parts in sequence order into profile. Returns true when the
// parts are one complete, consistent profile; otherwise false with the
// reason, a phrase such as "segment 2 of 3 is missing", in reason.
bool JoinIccParts(const std::vector<IccPart>& parts,
                  std::vector<unsigned char>& profile, std::string& reason);

}  // namespace quilbex

#endif  // QUILBEX_JPEG_ICC_PROFILE_H
