// The search for the end of a JPEG picture: byte-built streams with every
// kind of marker, real pictures made by cjpeg with data after their end,
// and the same answer however the stream is cut into blocks.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg/image_end.h"
#include "jpeg_end.h"
#include "support.h"

namespace {

using quilbex::END_NOT_FOUND;
using quilbex_test::Bytes;
using quilbex_test::Jpeg;

// The end the block search finds when fed the stream in pieces ending at
// the given cuts, counted from the SOI marker.
int64_t FeedInPieces(const Bytes& data, const std::vector<size_t>& cuts) {
  quilbex::EndSearch search;
  size_t from = 0;
  for (size_t cut : cuts) {
    quilbex::FeedEndSearch(search, data.data() + from, cut - from);
    from = cut;
  }
  quilbex::FeedEndSearch(search, data.data() + from, data.size() - from);
  EXPECT_EQ(search.fed, static_cast<int64_t>(data.size()));
  return search.end;
}

// FindEndOfImage on the stream after some bytes that are not part of it.
int64_t FindInFile(const Bytes& data, size_t prefix) {
  Bytes file(prefix, 0x4D);
  file.insert(file.end(), data.begin(), data.end());
  FILE* input = quilbex_test::MemoryInput(file);
  int64_t end = quilbex::FindEndOfImage(input, static_cast<int64_t>(prefix));
  std::fclose(input);
  return end >= 0 ? end - static_cast<int64_t>(prefix) : end;
}

// Every way of cutting the stream in two, one byte at a time, and random
// cuts give the end that one block gives.
void ExpectSameInAnyPieces(const Bytes& data, int64_t expected) {
  EXPECT_EQ(FeedInPieces(data, {}), expected);
  size_t step = data.size() > 4000 ? data.size() / 997 : 1;
  for (size_t cut = 0; cut <= data.size(); cut += step) {
    ASSERT_EQ(FeedInPieces(data, {cut}), expected) << "cut at " << cut;
  }
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < data.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(FeedInPieces(data, everyByte), expected);
  std::mt19937 random(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> cuts;
    for (size_t at = random() % 700; at < data.size(); at += 1 + random() % 700) {
      cuts.push_back(at);
    }
    ASSERT_EQ(FeedInPieces(data, cuts), expected) << "round " << round;
  }
}

struct Case {
  const char* name;
  Bytes data;
  int64_t end;  // from the SOI marker; -1: none
};

TEST(EndOfImage, WalksSegmentsAndEntropyCodedData) {
  const Bytes header = Jpeg().Soi().Jfif(1, 72).Sof(0xC0, 8, 8, 8, 1).bytes;
  const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
  auto picture = [&](const Bytes& entropy) {
    return Jpeg().Raw(header).Raw(sos).Raw(entropy).Eoi();
  };
  const size_t h = header.size() + sos.size();
  const Bytes after = {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xC0, 1, 2};
  const std::vector<Case> cases = {
      {"plain", picture({1, 2, 3}).Raw(after).bytes, int64_t(h + 5)},
      {"stuffed zeros", picture({0xFF, 0, 0xFF, 0, 7}).Raw(after).bytes, int64_t(h + 7)},
      {"restart markers", picture({1, 0xFF, 0xD0, 2, 0xFF, 0xD7, 3}).Raw(after).bytes,
       int64_t(h + 9)},
      {"fill before EOI", picture({1, 0xFF, 0xFF, 0xFF}).Raw(after).bytes, int64_t(h + 6)},
      {"fill before a segment",
       Jpeg().Soi().Raw({0xFF, 0xFF, 0xFF}).Raw(Bytes(header.begin() + 2, header.end()))
           .Raw(sos).Raw({5}).Eoi().Raw(after).bytes,
       int64_t(h + 6)},
      {"two scans with a table between",
       Jpeg().Raw(header).Raw(sos).Raw({1, 0xFF, 0})
           .Segment(0xC4, {0x10, 0xFF, 0xD9, 0xFF, 0xD8}).Raw(sos).Raw({2}).Eoi().bytes,
       int64_t(h + 3 + 9 + sos.size() + 3)},
      {"EOI inside an APP1 segment",
       Jpeg().Soi().Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD8, 0xFF, 0xD9})
           .Raw(Bytes(header.begin() + 2, header.end())).Raw(sos).Raw({9}).Eoi().bytes,
       int64_t(14 + h + 3)},
      {"EOI inside a comment between scans",
       Jpeg().Raw(header).Raw(sos).Raw({1}).Segment(0xFE, {0xFF, 0xD9}).Raw(sos).Eoi().bytes,
       int64_t(h + 1 + 6 + sos.size() + 2)},
      {"bytes between segments", Jpeg().Soi().Raw({0, 1, 0xFF, 0}).Raw(
           Bytes(header.begin() + 2, header.end())).Raw(sos).Eoi().bytes,
       int64_t(h + 4 + 2)},
      {"TEM", Jpeg().Soi().Marker(0x01).Eoi().bytes, 6},
      {"EOI right after SOI", Jpeg().Soi().Eoi().Eoi().bytes, 4},
      {"no end", Jpeg().Raw(header).Raw(sos).Raw({1, 2, 0xFF, 0, 0xFF, 0xFF}).bytes, -1},
      {"cut in a segment", Jpeg().Soi().SegmentWithLength(0xFE, 200, {0xFF, 0xD9}).bytes, -1},
      {"second SOI", Jpeg().Raw(header).Raw(sos).Raw({1}).Soi().Eoi().bytes, -1},
      {"second SOI in the data", picture({1, 0xFF, 0xD8}).bytes, -1},
      {"length below 2", Jpeg().Soi().SegmentWithLength(0xFE, 1, {}).Eoi().bytes, -1},
      {"not at an SOI marker", Bytes{0xFF, 0xD9}, -1},
      {"nothing", Bytes{}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quilbex_test::ReferenceImageEnd(c.data, 0), c.end);
    ExpectSameInAnyPieces(c.data, c.end);
    EXPECT_EQ(FindInFile(c.data, 0), c.end);
    EXPECT_EQ(FindInFile(c.data, 1000), c.end);
  }
}

TEST(EndOfImage, FindsTheEndOfRealPictures) {
  std::vector<quilbex_test::TrailingCase> cases;
  {
    quilbex_test::TempFolder folder;
    cases = quilbex_test::MakeTrailingCases(folder.path);
  }
  if (cases.empty()) GTEST_SKIP() << "cjpeg is missing (Debian package libjpeg-turbo-progs)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t size = static_cast<int64_t>(c.picture.size());
    EXPECT_EQ(quilbex_test::ReferenceImageEnd(c.file, 0), size);
    EXPECT_EQ(quilbex_test::ReferenceImageEnd(c.picture, 0), size);
    ExpectSameInAnyPieces(c.file, size);
    EXPECT_EQ(FindInFile(c.file, 0), size);
    EXPECT_EQ(FindInFile(c.file, 128), size);
    // Cut anywhere before its EOI marker, the picture has no end to find.
    for (size_t cut : {c.picture.size() - 1, c.picture.size() / 2, size_t{3}}) {
      EXPECT_EQ(FindInFile(Bytes(c.picture.begin(), c.picture.begin() + long(cut)), 0),
                END_NOT_FOUND);
    }
  }
}

TEST(EndOfImage, ReportsAReadError) {
  quilbex_test::FaultyStream in;
  in.data = Jpeg().Soi().SegmentWithLength(0xFE, 60000, {}).bytes;
  in.data.resize(300000, 0x11);
  in.readFailAt = 150000;
  FILE* input = quilbex_test::OpenFaulty(in, "r");
  EXPECT_EQ(quilbex::FindEndOfImage(input, 0), quilbex::END_READ_ERROR);
  std::fclose(input);
}

}  // namespace
