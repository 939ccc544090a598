// The data encoders: the documented examples, line breaking at 64 columns,
// and the fast block encoders against the plain reference encoders on random
// data split into random blocks.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encode/encoders.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;

enum Encoding { ASCII85, HEX };

// Encodes data with the block encoder, handing it over in the given pieces.
std::string BlockEncode(Encoding encoding, const Bytes& data,
                        const std::vector<size_t>& pieces) {
  quilbex::TextEncoder encoder;
  std::string out = encoding == HEX ? "\n" : "";
  size_t at = 0;
  for (size_t piece : pieces) {
    size_t n = std::min(piece, data.size() - at);
    size_t bound = encoding == HEX ? quilbex::HexBlockBound(n)
                                   : quilbex::ASCII85BlockBound(n);
    // Guard bytes past the bound catch any write beyond it.
    std::string buffer(bound + 8, '#');
    size_t written =
        encoding == HEX
            ? quilbex::HexEncodeBlock(encoder, data.data() + at, n, &buffer[0])
            : quilbex::ASCII85EncodeBlock(encoder, data.data() + at, n, &buffer[0]);
    EXPECT_LE(written, bound);
    EXPECT_EQ(buffer.substr(bound), std::string(8, '#'));
    out.append(buffer, 0, written);
    at += n;
  }
  EXPECT_EQ(at, data.size());
  char tail[quilbex::FINISH_BOUND];
  size_t n = encoding == HEX ? quilbex::HexFinish(encoder, tail)
                             : quilbex::ASCII85Finish(encoder, tail);
  return out + std::string(tail, n);
}

// The stream form: the whole encoder as the writer calls it.
std::string StreamEncode(Encoding encoding, const Bytes& data) {
  FILE* in = quilbex_test::MemoryInput(data);
  quilbex_test::Capture out;
  quilbex::DataResult result = encoding == HEX
                                   ? quilbex::HexEncode(in, out.stream)
                                   : quilbex::ASCII85Encode(in, out.stream);
  std::fclose(in);
  EXPECT_EQ(result, quilbex::DATA_OK);
  return out.Text();
}

Bytes Filled(size_t n, unsigned char first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(first + i);
  return b;
}

TEST(ASCII85, EncodesTheDocumentedExamples) {
  const std::string line64 = std::string(64, '.');
  const struct {
    Bytes data;
    std::string text;
  } cases[] = {
      {{}, "~>"},
      {{0, 0, 0, 0}, "z~>"},
      {{0, 0, 0, 0, 0}, "z!!~>"},
      {{0}, "!!~>"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!~>"},
      {{0xFF, 0xD8, 0xFF, 0xE0}, "s4IA0~>"},
      {{1, 2, 3, 4}, "!<N?+~>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StreamEncode(ASCII85, c.data), c.text);
  }
}

TEST(ASCII85, BreaksLinesAfterSixtyFourCharacters) {
  // 48 bytes: 60 characters and the marker on one line; 51 bytes: 64
  // characters, a line feed, then the marker; 52 bytes: the 65th character
  // opens the second line.
  const struct {
    size_t n;
    std::vector<size_t> lineLengths;
  } cases[] = {{48, {62}}, {51, {64, 2}}, {52, {64, 3}}};
  for (const auto& c : cases) {
    std::string text = StreamEncode(ASCII85, Filled(c.n, 1));
    std::vector<size_t> lengths;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
      lengths.push_back(end - start);
      start = end + 1;
    }
    lengths.push_back(text.size() - start);
    EXPECT_EQ(lengths, c.lineLengths) << c.n;
    EXPECT_EQ(text.substr(text.size() - 2), "~>");
  }
}

// The bytes whose base-85 text is the given text (whole groups of five).
Bytes BytesForText(const std::string& text) {
  bool ok = false;
  Bytes data = quilbex_test::DecodeASCII85(text + "~>", ok);
  EXPECT_TRUE(ok) << text;
  EXPECT_EQ(data.size(), text.size() / 5 * 4) << text;
  return data;
}

// No line begins with '%': a full line ends before the next character
// unless that is '%', which stays on the line; ~> begins a line of its own
// after a full line.
TEST(ASCII85, NoLineBeginsWithPercent) {
  const std::string a60(60, 'a');
  const struct {
    const char* what;
    std::string text;      // the encoded characters, in groups of five
    std::string expected;  // as written, lines and end marker
  } cases[] = {
      {"% as the 65th character", a60 + "aaaa%" + "bbbbb",
       a60 + "aaaa%\nbbbbb~>"},
      {"% as the 64th character", a60 + "aaa%b", a60 + "aaa%\nb~>"},
      {"a run of % across the boundary", a60 + "aaa%%" + "%%%%%" + "%!aaa",
       a60 + "aaa%%%%%%%%\n!aaa~>"},
      {"%% and %! after the boundary", a60 + "aaaa%" + "%!%%a",
       a60 + "aaaa%%\n!%%a~>"},
      {"a line ending exactly before ~>", a60 + "aaaab" + a60 + "aaa%%",
       a60 + "aaaa\nb" + a60 + "aaa%%\n~>"},
      {"a long line ending before ~>", a60 + "aaaa%" + "%%%%%", a60 + "aaaa%%%%%%\n~>"},
      {"% inside a line stays", a60 + "%%%%a" + "bbbbb", a60 + "%%%%\nabbbbb~>"},
      {"the second boundary", a60 + "aaaab" + a60 + "%%%%%" + "c!!!!",
       a60 + "aaaa\nb" + a60 + "%%%%%\nc!!!!~>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = BytesForText(c.text);
    EXPECT_EQ(StreamEncode(ASCII85, data), c.expected);
    EXPECT_EQ(quilbex_test::ReferenceASCII85(data), c.expected);
    // Block by block, one byte at a time: the state crosses every call.
    EXPECT_EQ(BlockEncode(ASCII85, data, std::vector<size_t>(data.size(), 1)), c.expected);
  }
  // A short final group completing the line: 64 characters, then ~> on a
  // line of its own.
  Bytes data = BytesForText(a60);
  data.insert(data.end(), {1, 2, 3});
  EXPECT_EQ(StreamEncode(ASCII85, data), a60 + "!<N?\n~>");
  EXPECT_EQ(quilbex_test::ReferenceASCII85(data), a60 + "!<N?\n~>");
}

TEST(Hex, EncodesTheDocumentedExamples) {
  const std::string digits64 = quilbex_test::ReferenceHex(Filled(32, 0)).substr(1, 64);
  const struct {
    Bytes data;
    std::string text;
  } cases[] = {
      {{}, "\n>"},
      {{0x0A, 0xFF}, "\n0AFF>"},
      {Filled(32, 0), "\n" + digits64 + "\n>"},
      {Filled(33, 0), "\n" + digits64 + "\n20>"},
  };
  for (const auto& c : cases) EXPECT_EQ(StreamEncode(HEX, c.data), c.text);
  EXPECT_EQ(digits64.substr(0, 8), "00010203");
}

// Random contents with runs of zero groups, random lengths and random block
// boundaries reach every column at which a group or a line can end.
TEST(Encoders, MatchTheReferenceOnRandomDataAndBlocks) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 400; ++round) {
    size_t n = random() % (round < 300 ? 300 : 5000);
    Bytes data(n);
    for (auto& b : data) b = static_cast<unsigned char>(random() % 4 == 0 ? 0 : random());
    if (round % 5 == 0 && n >= 8) std::fill(data.begin(), data.begin() + 8, 0);
    std::vector<size_t> pieces;
    for (size_t left = n; left > 0;) {
      size_t piece = std::min<size_t>(left, 1 + random() % 70);
      pieces.push_back(piece);
      left -= piece;
    }
    SCOPED_TRACE(round);
    EXPECT_EQ(BlockEncode(ASCII85, data, pieces), quilbex_test::ReferenceASCII85(data));
    EXPECT_EQ(BlockEncode(HEX, data, pieces), quilbex_test::ReferenceHex(data));
  }
}

// Groups whose text is rich in '%' (runs of any length, "%%" and "%!")
// against the reference, in random blocks: lines grow past 64 characters and
// the encoders' output bounds must still hold.
TEST(ASCII85, MatchesTheReferenceWherePercentRunsMeetLineEnds) {
  std::mt19937 random(85);
  const char alphabet[] = "%%%%%%!a";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    size_t groups = random() % 200;
    for (size_t g = 0; g < groups; ++g) {
      for (int k = 0; k < 5; ++k) text += alphabet[random() % 8];
    }
    Bytes data = BytesForText(text);
    // Now and then a short final group.
    for (unsigned k = random() % 4; k > 0; --k) data.push_back(static_cast<unsigned char>(random()));
    std::vector<size_t> pieces;
    for (size_t left = data.size(); left > 0;) {
      size_t piece = std::min<size_t>(left, 1 + random() % 90);
      pieces.push_back(piece);
      left -= piece;
    }
    SCOPED_TRACE(round);
    std::string reference = quilbex_test::ReferenceASCII85(data);
    EXPECT_EQ(BlockEncode(ASCII85, data, pieces), reference);
    EXPECT_EQ(reference.find("\n%"), std::string::npos);
    bool ok = false;
    EXPECT_EQ(quilbex_test::DecodeASCII85(reference, ok), data);
    EXPECT_TRUE(ok);
  }
  // A run of '%' far longer than a line, across the encoder's large blocks.
  Bytes data = BytesForText(std::string(64, 'a') + std::string(399996, '%') + "aaaaa");
  std::string text = StreamEncode(ASCII85, data);
  EXPECT_TRUE(text == std::string(64, 'a') + std::string(399996, '%') + "\naaaaa~>")
      << text.size() << " characters, " << std::count(text.begin(), text.end(), '\n')
      << " line feeds";
}

TEST(Encoders, StreamLargeInputsAcrossBlocksExactly) {
  // Larger than the encoders' block, and not a multiple of 4 or of 32.
  std::mt19937 random(7);
  Bytes data(300 * 1024 + 7);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  std::string a85 = StreamEncode(ASCII85, data);
  EXPECT_EQ(a85, quilbex_test::ReferenceASCII85(data));
  bool ok = false;
  EXPECT_EQ(quilbex_test::DecodeASCII85(a85, ok), data);
  EXPECT_TRUE(ok);
  std::string hex = StreamEncode(HEX, data);
  EXPECT_EQ(hex, quilbex_test::ReferenceHex(data));
  EXPECT_EQ(quilbex_test::DecodeHex(hex, ok), data);
  EXPECT_TRUE(ok);

  FILE* in = quilbex_test::MemoryInput(data);
  quilbex_test::Capture out;
  EXPECT_EQ(quilbex::CopyRaw(in, out.stream), quilbex::DATA_OK);
  std::fclose(in);
  EXPECT_EQ(out.Text(), quilbex_test::ToString(data));
}

// A span: the first count bytes from the current position, encoded and
// ended as a whole input of that length is, with the rest left unread, and
// every byte moved shown to the watcher once, in order; a count beyond the
// end is a read error.
TEST(StreamEncode, StopsAfterTheCountAndShowsTheWatcherEveryByte) {
  std::mt19937 random(5);
  Bytes data(700000);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  for (Encoding encoding : {ASCII85, HEX}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{65}, size_t{262144}, size_t{262145},
                         size_t{600001}, data.size()}) {
      SCOPED_TRACE(std::to_string(encoding) + " count " + std::to_string(count));
      FILE* in = quilbex_test::MemoryInput(data);
      ASSERT_EQ(std::fseek(in, 3, SEEK_SET), 0);
      size_t start = 3;
      size_t moved = std::min(count, data.size() - start);
      Bytes seen;
      quilbex::DataSpan span;
      span.count = static_cast<int64_t>(count);
      span.watch = [](void* context, const unsigned char* d, size_t& n) {
        static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), d, d + n);
        return true;
      };
      span.watchContext = &seen;
      quilbex_test::Capture out;
      quilbex::DataResult result = encoding == HEX ? quilbex::HexEncode(in, out.stream, span)
                                                   : quilbex::ASCII85Encode(in, out.stream, span);
      EXPECT_EQ(std::ftell(in), static_cast<long>(start + moved));
      std::fclose(in);
      Bytes expected(data.begin() + long(start), data.begin() + long(start + moved));
      EXPECT_TRUE(seen == expected);
      if (start + count > data.size()) {
        EXPECT_EQ(result, quilbex::DATA_READ_ERROR);
        continue;
      }
      EXPECT_EQ(result, quilbex::DATA_OK);
      EXPECT_EQ(out.Text(), encoding == HEX ? quilbex_test::ReferenceHex(expected)
                                            : quilbex_test::ReferenceASCII85(expected));
    }
  }
}

}  // namespace

// A watcher that ends the span: the text is that of the bytes up to the cut
// alone, ended as a whole input is, wherever the cut falls in a block
// (also on a block's last byte, where it shortens nothing).
TEST(StreamEncode, WatcherEndsTheSpanWhereItSays) {
  struct Cut {
    size_t seen = 0;
    size_t at = 0;
  };
  std::mt19937 random(7);
  Bytes data(700000);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  for (Encoding encoding : {ASCII85, HEX}) {
    for (size_t at : {size_t{0}, size_t{1}, size_t{4097}, size_t{65536}, size_t{262144},
                      size_t{262145}, size_t{699999}, data.size()}) {
      SCOPED_TRACE(std::to_string(encoding) + " cut at " + std::to_string(at));
      FILE* in = quilbex_test::MemoryInput(data);
      Cut cut;
      cut.at = at;
      quilbex::DataSpan span;
      // Called again after its cut, it would let everything pass: the
      // stream must not call it again.
      span.watch = [](void* context, const unsigned char*, size_t& n) {
        Cut& c = *static_cast<Cut*>(context);
        if (c.seen == c.at && c.at > 0) {
          c.seen += n;
          return true;
        }
        if (c.seen + n < c.at) {
          c.seen += n;
          return true;
        }
        n = c.at - c.seen;
        c.seen = c.at;
        return false;
      };
      span.watchContext = &cut;
      quilbex_test::Capture out;
      quilbex::DataResult result = encoding == HEX ? quilbex::HexEncode(in, out.stream, span)
                                                   : quilbex::ASCII85Encode(in, out.stream, span);
      std::fclose(in);
      EXPECT_EQ(result, quilbex::DATA_OK);
      Bytes expected(data.begin(), data.begin() + long(at));
      EXPECT_EQ(out.Text(), encoding == HEX ? quilbex_test::ReferenceHex(expected)
                                            : quilbex_test::ReferenceASCII85(expected));
    }
  }
}
