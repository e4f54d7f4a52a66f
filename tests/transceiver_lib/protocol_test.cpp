/*
 * Unit tests for the transceiver protocol layer: checksums, frame encoding, the streaming frame
 * parser, firmware file checks and serial port naming. Most parser tests encode frames, mix them
 * with noise and feed the stream to a FrameParser in pieces of different sizes through Parse. Each
 * delivered frame is collected as a Seen value, and the list is compared with the frames that were
 * put in. A frame rule tells the parser which side it plays: IsDeviceFrame for the host's
 * receiver, IsHostFrame for the device's. Calling expire after the last feed stands for the line
 * going quiet, which releases frames still held behind an incomplete candidate.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "protocol/checksum.h"
#include "protocol/firmware_file.h"
#include "protocol/frame.h"
#include "protocol/messages.h"
#include "protocol/port_naming.h"

using namespace transceiver;
using Bytes = std::vector<uint8_t>;

namespace {

// Turns a string's characters into bytes, with no terminator, so "123456789" gives nine bytes.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Joins byte vectors in the order given, so test streams can be written as noise, frame, noise and
// so on.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One delivered frame reduced to the fields the tests check; the defaulted equality lets EXPECT_EQ
// compare whole vectors of them.
struct Seen {
    uint8_t type;
    uint8_t seq;
    Bytes payload;
    bool operator==(const Seen&) const = default;
};

// Gives gtest a short failure message that shows the payload's size rather than every byte of up
// to the maximum payload.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{type " << int(s.type) << ", seq " << int(s.seq) << ", " << s.payload.size() << " bytes}";
}

// Feeds `input` in pieces of `piece` bytes (0 = all at once) to a parser with `rule` and returns the
// frames it yields.
std::vector<Seen> Parse(FrameRule rule, const Bytes& input, size_t piece, bool expireAtEnd) {
    // The callback copies each frame's payload out at once, because the Frame it receives is only
    // used while the callback runs.
    std::vector<Seen> seen;
    FrameParser parser(rule, [&](const Frame& f) {
        seen.push_back({f.type, f.seq, Bytes(f.data(), f.data() + f.size())});
    });
    // Feeding the whole input in one call tests the single-buffer path; the max with 1 keeps the
    // step from being zero.
    if (piece == 0)
        piece = std::max<size_t>(input.size(), 1);
    // The last piece may be shorter: for 20 bytes in 7-byte pieces, the calls get 7, 7 and 6
    // bytes.
    for (size_t i = 0; i < input.size(); i += piece)
        parser.feed(input.data() + i, std::min(piece, input.size() - i));
    // Without expire, a false start near the end can keep the bytes after it waiting for more
    // input, and they are never delivered.
    if (expireAtEnd)
        parser.expire();
    return seen;
}

// The host's receiver: takes what a device sends.
std::vector<Seen> ParseAsHost(const Bytes& input, size_t piece = 0, bool expireAtEnd = false) {
    return Parse(IsDeviceFrame, input, piece, expireAtEnd);
}

// The device's receiver: takes requests.
std::vector<Seen> ParseAsDevice(const Bytes& input, size_t piece = 0, bool expireAtEnd = false) {
    return Parse(IsHostFrame, input, piece, expireAtEnd);
}

Seen AsSeen(uint8_t type, uint8_t seq, const Bytes& payload) {
    return {type, seq, payload};
}

}  // namespace

// The results on "123456789" are the standard check values of these two algorithms. The results on
// empty input show the starting values: 0xFFFF for the 16-bit checksum and 0 for the 32-bit one.
TEST(Checksums, MatchPublishedCheckValues) {
    const Bytes check = Text("123456789");
    EXPECT_EQ(Crc16Ccitt(check.data(), check.size()), 0x29B1);
    EXPECT_EQ(Crc16Ccitt(nullptr, 0), 0xFFFF);
    EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    // Continuing over a split gives the checksum of the whole.
    EXPECT_EQ(Crc32(check.data() + 4, 5, Crc32(check.data(), 4)), 0xCBF43926u);
}

// Layout on the wire: two start bytes, then type, sequence and length, then the payload, then a
// 16-bit CRC with its low byte first. A reading therefore takes 2 + 3 + 24 + 2 = 31 bytes.
TEST(FrameEncoding, ReadingFrameLayoutIsLittleEndianAndThirtyOneBytes) {
    Reading r{0x01020304, -70, 0x1122334455667788LL, 2, -150};
    const Bytes frame = EncodeFrame(kReading, 0, EncodeReadingPayload(r));
    ASSERT_EQ(frame.size(), 31u);
    // The start bytes 0xA5 0x5A, type 0x81, sequence 0 and length 24, followed by sensorId
    // 0x01020304 with its low byte first.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 9),
              (Bytes{0xA5, 0x5A, 0x81, 0x00, 24, 0x04, 0x03, 0x02, 0x01}));
    // The time field's eight bytes run from index 13 (0x88) to index 20 (0x11).
    EXPECT_EQ(frame[13], 0x88);  // time, low byte first
    EXPECT_EQ(frame[20], 0x11);
    // The CRC covers the type, sequence, length and payload, which is the frame minus its two
    // start bytes and its two CRC bytes: 27 of the 31 bytes here.
    const uint16_t crc = Crc16Ccitt(frame.data() + 2, frame.size() - 4);
    EXPECT_EQ(frame[29], crc & 0xFF);
    EXPECT_EQ(frame[30], crc >> 8);

    const auto parsed = ParseAsHost(frame);
    ASSERT_EQ(parsed.size(), 1u);
    // DecodeReading takes a Frame, so the parsed type, length and payload are copied back into
    // one.
    Frame f;
    f.type = parsed[0].type;
    f.length = static_cast<uint8_t>(parsed[0].payload.size());
    std::copy(parsed[0].payload.begin(), parsed[0].payload.end(), f.payload.begin());
    const auto back = DecodeReading(f);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sensorId, r.sensorId);
    EXPECT_EQ(back->rssi, r.rssi);
    EXPECT_EQ(back->time, r.time);
    EXPECT_EQ(back->measure, r.measure);
    EXPECT_EQ(back->value, r.value);
}

// A frame that is too large is refused as a whole: the output buffer stays untouched instead of
// holding a partial frame.
TEST(FrameEncoding, RefusesPayloadAboveMaximum) {
    Bytes out;
    const Bytes big(kMaxPayload + 1, 0);
    EXPECT_FALSE(AppendFrame(out, kFirmwareChunk, 1, big.data(), big.size()));
    EXPECT_TRUE(out.empty());
}

// On the device's side, which is the one that takes both empty and maximum payloads.
TEST(FrameParser, YieldsExactlyTheGoodFramesOfEachStream) {
    // A firmware-begin payload of 8 bytes, so a frame built from it is 15 bytes long and its
    // payload starts at index 5.
    const Bytes begin{0x10, 0x27, 0, 0, 0x78, 0x56, 0x34, 0x12};
    const Bytes maxPayload(kMaxPayload, 0x5A);
    const Bytes f1 = EncodeFrame(kFirmwareBegin, 2, begin);
    const Bytes f2 = EncodeFrame(kCommit, 7, {});
    const Bytes f3 = EncodeFrame(kFirmwareChunk, 9, maxPayload);
    const Seen s1 = AsSeen(kFirmwareBegin, 2, begin), s2 = AsSeen(kCommit, 7, {}),
               s3 = AsSeen(kFirmwareChunk, 9, maxPayload);

    // Flipping the last byte spoils the CRC's high byte.
    Bytes badCrc = f1;
    badCrc.back() ^= 0x01;
    Bytes badPayload = f1;
    // Index 8 lies inside the payload, so the CRC no longer matches.
    badPayload[8] ^= 0x40;
    // Noise that includes start markers, among them 0xA5 0x5A at the end, so it begins false
    // frames that must be dropped.
    const Bytes noise{0x00, 0xA5, 0x13, 0x5A, 0xA5, 0xA5, 0xFF, 0xA5, 0x5A};
    // A header whose length, 200, is above the maximum, followed by 200 bytes that must all be
    // skipped as noise.
    Bytes oversized{0xA5, 0x5A, kFirmwareChunk, 0, 200};
    oversized.resize(oversized.size() + 200, 0x33);

    struct Case {
        const char* name;
        Bytes input;
        std::vector<Seen> expected;
    };
    // Cases such as "header cut after the length byte" only pass if the parser rescans from just
    // after a rejected start. There, the first five bytes of f1 claim 8 payload bytes, f2's bytes
    // fill them and fail the CRC, and a scan from the next byte finds f2 itself.
    const std::vector<Case> cases = {
        {"one frame", f1, {s1}},
        {"empty and maximum payloads", Cat({f2, f3}), {s2, s3}},
        {"noise before, between and after", Cat({noise, f1, noise, f2, noise}), {s1, s2}},
        {"doubled start byte", Cat({Bytes{0xA5}, f1}), {s1}},
        {"truncated frame then a good one", Cat({Bytes(f1.begin(), f1.begin() + 12), f2}), {s2}},
        {"header cut after the length byte", Cat({Bytes(f1.begin(), f1.begin() + 5), f2, f1}), {s2, s1}},
        {"corrupted CRC", Cat({badCrc, f2}), {s2}},
        {"corrupted payload", Cat({badPayload, f3}), {s3}},
        {"length above the maximum", Cat({oversized, f1}), {s1}},
        {"length byte at the maximum swallowing good frames",
         Cat({Bytes{0xA5, 0x5A, 1, 0, kMaxPayload}, f1, f2, f3}),
         {s1, s2, s3}},
        {"start marker alone", Bytes{0xA5, 0x5A}, {}},
        {"nothing but noise", noise, {}},
    };
    // Each stream is followed by a quiet line, as on the wire: a false start near the end may otherwise
    // still be waiting for bytes.
    for (const Case& c : cases) {
        // Every stream is checked fed whole, byte by byte and in 7-byte pieces, so a frame split
        // across calls must give the same result.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseAsDevice(c.input, 0, true), c.expected);
        EXPECT_EQ(ParseAsDevice(c.input, 1, true), c.expected) << "fed byte by byte";
        EXPECT_EQ(ParseAsDevice(c.input, 7, true), c.expected) << "fed in 7-byte pieces";
    }
}

// The reading header claims 24 payload bytes, but the answer frame behind it is only 10 bytes
// long, so the candidate can neither be completed nor rejected by its CRC.
TEST(FrameParser, QuietLineReleasesFramesHeldBehindAnIncompleteOne) {
    // A reading's header whose frame never comes claims more bytes than follow: only the line going quiet
    // can release the good frame.
    const Bytes good = EncodeFrame(kCommitAnswer, 3, {0, 2, 0});
    const Bytes input = Cat({Bytes{0xA5, 0x5A, kReading, 0, kReadingPayloadSize}, good});
    // Without expire nothing comes out, because the good frame's bytes are still counted as part
    // of the incomplete candidate.
    EXPECT_TRUE(ParseAsHost(input).empty());
    EXPECT_EQ(ParseAsHost(input, 0, true), (std::vector<Seen>{AsSeen(kCommitAnswer, 3, {0, 2, 0})}));

    FrameParser parser(IsDeviceFrame, [](const Frame&) {});
    parser.feed(input.data(), input.size());
    // holdingBytes shows that input is still buffered; after expire the good frame has been
    // delivered and nothing stays behind.
    EXPECT_TRUE(parser.holdingBytes());
    parser.expire();
    EXPECT_FALSE(parser.holdingBytes());
}

// On the device's side, which takes payloads of every size.
TEST(FrameParser, RandomNoiseAroundGoodFramesIsSkippedAndMemoryStaysBounded) {
    // A fixed seed makes the stream the same on every run, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> gap(0, 600);
    Bytes stream;
    std::vector<Seen> expected;
    // 200 frames, each after a gap of 0 to 600 random bytes, carrying a random payload of 0 up to
    // the maximum length and the loop index as sequence.
    for (int i = 0; i < 200; ++i) {
        for (int n = gap(rng); n > 0; --n) {
            // Plenty of start markers, so false starts are exercised, not only plain junk.
            stream.push_back(n % 50 == 0 ? 0xA5 : static_cast<uint8_t>(byte(rng)));
            // A start byte followed by 0x5A makes a full start marker, so the parser has to read
            // some noise as a header and reject it.
            if (n % 97 == 0)
                stream.push_back(0x5A);
        }
        Bytes payload(static_cast<size_t>(byte(rng)) % (kMaxPayload + 1));
        for (auto& b : payload)
            b = static_cast<uint8_t>(byte(rng));
        const auto type = static_cast<uint8_t>(byte(rng) & 0x7F);  // any request type, known or not
        const auto seq = static_cast<uint8_t>(i);
        const Bytes frame = EncodeFrame(type, seq, payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
        expected.push_back({type, seq, payload});
    }
    // Checks that the stream is longer than 64 KiB, so a parser that kept everything it was given
    // would break the bound checked below.
    ASSERT_GT(stream.size(), 64u * 1024);

    std::vector<Seen> seen;
    size_t mostHeld = 0;
    FrameParser parser(IsHostFrame, [&](const Frame& f) {
        seen.push_back({f.type, f.seq, Bytes(f.data(), f.data() + f.size())});
    });
    // Random piece sizes from 1 to 4096 split frames at every kind of boundary.
    std::uniform_int_distribution<size_t> piece(1, 4096);
    for (size_t i = 0; i < stream.size();) {
        const size_t n = std::min(piece(rng), stream.size() - i);
        parser.feed(stream.data() + i, n);
        // Read after every feed, so the highest amount ever held is recorded and not just the
        // amount left at the end.
        mostHeld = std::max(mostHeld, parser.heldBytes());
        i += n;
    }
    parser.expire();
    EXPECT_EQ(seen, expected);
    // The parser never holds as much as one frame of the largest size, however noise and frames
    // are split.
    EXPECT_LT(mostHeld, kMaxFrameSize);
    // At least one false header has to be rejected by CRC, size or rule; otherwise the noise did
    // not test what it is meant to test.
    EXPECT_GT(parser.counters().crcErrors + parser.counters().oversized + parser.counters().refused, 0u)
        << "noise never looked like a frame";
}

TEST(FrameParser, FrameOfATypeOrLengthNeverSentIsNoiseEvenWithAGoodCrc) {
    // What line noise that happens to pass the CRC looks like: a correct checksum around a type or a
    // length the sender never uses, reaching over good frames.
    auto impostor = [](uint8_t type, const Bytes& payload) { return EncodeFrame(type, 0, payload); };
    const Bytes reading1 = EncodeReadingPayload(Reading{101, -60, 1700000000, 0, 2150});
    const Bytes reading2 = EncodeReadingPayload(Reading{102, -71, 1700000001, 2, 4500});
    const Bytes r1 = EncodeFrame(kReading, 0, reading1), r2 = EncodeFrame(kReading, 0, reading2);
    const Bytes commitAnswer = EncodeFrame(kCommitAnswer, 4, {0, 2, 0});
    const Bytes firmwareAnswer = EncodeFrame(kFirmwareAnswer, 5, {0, 0x80, 0, 0, 0});
    const Seen s1 = AsSeen(kReading, 0, reading1), s2 = AsSeen(kReading, 0, reading2),
               sCommit = AsSeen(kCommitAnswer, 4, {0, 2, 0}),
               sFirmware = AsSeen(kFirmwareAnswer, 5, {0, 0x80, 0, 0, 0});
    const Bytes noise{0x13, 0xA5, 0x00, 0x5A};

    struct Case {
        const char* name;
        Bytes input;
        std::vector<Seen> expected;
    };
    const std::vector<Case> cases = {
        {"unknown type around two readings", impostor(0x07, Cat({r1, r2})), {s1, s2}},
        {"reading longer than a reading", impostor(kReading, Cat({r1, noise})), {s1}},
        {"commit answer of the wrong length",
         impostor(kCommitAnswer, Cat({commitAnswer, r2})),
         {sCommit, s2}},
        {"error frame of the wrong length", impostor(kError, Cat({noise, firmwareAnswer})), {sFirmware}},
        {"request type, which only a device takes", impostor(kFirmwareChunk, Cat({r1, r2})), {s1, s2}},
        {"empty payload of an answer type", Cat({impostor(kClearAnswer, {}), r1}), {s1}},
        {"one inside another", impostor(0x66, Cat({impostor(kReading, Cat({r2, noise})), r1})), {s2, s1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseAsHost(c.input, 0, true), c.expected);
        EXPECT_EQ(ParseAsHost(c.input, 1, true), c.expected) << "fed byte by byte";
    }

    // The device refuses the answer range around requests, yet still takes a request it does not know,
    // so it can answer with an error frame.
    const Bytes add = EncodeFrame(kAddSensor, 8, {101, 0, 0, 0}), unknown = EncodeFrame(0x55, 9, {});
    // With IsHostFrame the reading-type impostor is refused. The request and the unknown type 0x55
    // inside it are delivered, and the trailing reading r1 is refused.
    EXPECT_EQ(ParseAsDevice(Cat({impostor(kReading, Cat({add, unknown})), r1}), 0, true),
              (std::vector<Seen>{AsSeen(kAddSensor, 8, {101, 0, 0, 0}), AsSeen(0x55, 9, {})}));
}

TEST(FrameParser, DenseFalseStartsInGarbageNeverCostAGoodFrame) {
    // Garbage thick with start markers and headers the device never sends, some reaching into the good
    // frame behind them. Hundreds of thousands of candidates, so some pass the CRC by chance; those must
    // be refused by type and length and cost no good frame. Fixed seed: the same stream every run.
    std::mt19937 rng(0x5EED);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> starts(0, 12);
    std::uniform_int_distribution<int> filler(0, 8);
    auto any = [&] { return static_cast<uint8_t>(byte(rng)); };
    const std::vector<std::pair<uint8_t, Bytes>> answers = {{kClearAnswer, {0}},
                                                            {kCommitAnswer, {0, 3, 0}},
                                                            {kFirmwareAnswer, {0, 0, 1, 0, 0}},
                                                            {kError, {2, 0x55}}};

    Bytes stream;
    std::vector<Seen> expected;
    // 100000 rounds, each with 0 to 12 false headers and then one good frame: every fifth is an
    // answer, the rest are readings with sequence 0.
    for (int i = 0; i < 100000; ++i) {
        for (int n = starts(rng); n > 0; --n) {
            uint8_t type = any(), length = any();
            // Redraws the length until IsDeviceFrame refuses the type and length pair, so no false
            // header could be a real frame by chance.
            while (IsDeviceFrame(type, length))
                length = any();
            // The false header's sequence is random, and random filler of up to 8 bytes lets some
            // headers reach into the good frame after them.
            stream.insert(stream.end(), {kStart0, kStart1, type, any(), length});
            for (int f = filler(rng); f > 0; --f)
                stream.push_back(any());
        }
        if (i % 5 == 4) {
            // The four answers take turns, and each has a length its type allows, so the host's
            // rule takes it.
            const auto& [type, payload] = answers[static_cast<size_t>(i / 5) % answers.size()];
            // Answers carry sequence numbers from 1 to 255, unlike readings, so a mix-up between
            // the two would show.
            const auto seq = static_cast<uint8_t>(1 + i % 255);
            const Bytes frame = EncodeFrame(type, seq, payload);
            stream.insert(stream.end(), frame.begin(), frame.end());
            expected.push_back({type, seq, payload});
        } else {
            const Bytes payload = EncodeReadingPayload(Reading{1000 + i % 7, -60, 1700000000 + i, i % 5, i});
            const Bytes frame = EncodeFrame(kReading, 0, payload);
            stream.insert(stream.end(), frame.begin(), frame.end());
            expected.push_back({kReading, 0, payload});
        }
    }

    std::vector<Seen> seen;
    FrameParser parser(IsDeviceFrame, [&](const Frame& f) {
        seen.push_back({f.type, f.seq, Bytes(f.data(), f.data() + f.size())});
    });
    std::uniform_int_distribution<size_t> piece(1, 4096);
    for (size_t i = 0; i < stream.size();) {
        const size_t n = std::min(piece(rng), stream.size() - i);
        parser.feed(stream.data() + i, n);
        i += n;
    }
    parser.expire();
    // Compared frame by frame, so a failure names the first frame that differs and does not print
    // two vectors of 100000 entries.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], expected[i]) << "frame " << i;
    // With six false headers per round on average, about 600000 candidates are refused in all,
    // enough for some to pass the CRC by chance.
    EXPECT_GT(parser.counters().refused, 100000u) << "too few false starts for chance CRC matches";
}

TEST(FirmwareFile, AcceptsOnlyWellFormedFiles) {
    // A 300-byte image whose bytes are i * 7 truncated to 8 bits, so a change in any one byte
    // changes its checksum.
    Bytes image(300);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    const Bytes good = BuildFirmwareFile(image);
    // Copies the good file with one byte set, to hit a single header field or image byte.
    auto with = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Writes a 32-bit length with its low byte first at offsets 8 to 11, where the header keeps
    // the image length.
    auto declaredLength = [&](uint32_t length) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[8 + i] = static_cast<uint8_t>(length >> (8 * i));
        return b;
    };
    Bytes longer = good;
    longer.push_back(0);
    Bytes emptyImage = BuildFirmwareFile({});

    struct Case {
        const char* name;
        Bytes file;
        FirmwareFileError expected;
    };
    // The header offsets these cases touch: magic at 0, format version at 4, a reserved field at
    // 6, image length at 8 and checksum at 12. A file of 15 bytes is still too short to be a
    // header.
    const std::vector<Case> cases = {
        {"good", good, FirmwareFileError::kNone},
        {"empty file", {}, FirmwareFileError::kTooShort},
        {"header cut short", Bytes(good.begin(), good.begin() + 15), FirmwareFileError::kTooShort},
        {"wrong magic", with(0, 'X'), FirmwareFileError::kBadMagic},
        {"newer format version", with(4, 2), FirmwareFileError::kBadVersion},
        {"reserved field set", with(6, 1), FirmwareFileError::kBadVersion},
        {"image shorter than declared", Bytes(good.begin(), good.end() - 1), FirmwareFileError::kBadLength},
        {"image longer than declared", longer, FirmwareFileError::kBadLength},
        {"zero-length image", emptyImage, FirmwareFileError::kBadLength},
        {"declared length too large", declaredLength(kMaxFirmwareImage + 1), FirmwareFileError::kBadLength},
        {"image byte changed", with(kFirmwareHeaderSize + 100, 0xEE), FirmwareFileError::kBadChecksum},
        {"checksum byte changed", with(12, good[12] ^ 0x10), FirmwareFileError::kBadChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareImage parsed = ParseFirmwareFile(c.file);
        EXPECT_EQ(parsed.error, c.expected);
        // Only a file that passes every check gives its image and the CRC-32 of that image.
        if (c.expected == FirmwareFileError::kNone) {
            EXPECT_EQ(parsed.image, image);
            EXPECT_EQ(parsed.crc32, Crc32(image.data(), image.size()));
        }
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A missing path and a directory both count as unreadable rather than as an empty or too-short
    // file.
    EXPECT_EQ(ReadFirmwareFile((dir.path() + "/missing.hlv").toStdString()).error,
              FirmwareFileError::kUnreadable);
    EXPECT_EQ(ReadFirmwareFile(dir.path().toStdString()).error, FirmwareFileError::kUnreadable);
    QFile file(dir.path() + "/good.hlv");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(good.data()), static_cast<qint64>(good.size()));
    file.close();
    EXPECT_EQ(ReadFirmwareFile(file.fileName().toStdString()).image, image);
}

TEST(PortNaming, LiveLinkWinsDanglingLinkIsAbsentElseNthUsbSerialDeviceByName) {
    // Two temporary folders act as the program's home and the device folder, so the test never
    // reads the real device list.
    QTemporaryDir home, dev;
    ASSERT_TRUE(home.isValid() && dev.isValid());
    // Only ttyACM and ttyUSB names count as USB serial devices, sorted by name: ttyACM0, ttyUSB0,
    // ttyUSB1, ttyUSB10. So ttyUSB10 comes before any later name that sorts after it, and port 4
    // maps to it.
    for (const char* name : {"ttyUSB1", "ttyS0", "ttyUSB0", "ttyACM0", "ttyUSB10", "tty", "null"}) {
        QFile f(dev.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const std::string h = home.path().toStdString(), d = dev.path().toStdString();
    EXPECT_EQ(ResolvePortDevice(1, h, d), d + "/ttyACM0");
    EXPECT_EQ(ResolvePortDevice(2, h, d), d + "/ttyUSB0");
    EXPECT_EQ(ResolvePortDevice(3, h, d), d + "/ttyUSB1");
    EXPECT_EQ(ResolvePortDevice(4, h, d), d + "/ttyUSB10");
    // Port numbers start at 1; 0 and numbers past the fourth device give no path.
    EXPECT_EQ(ResolvePortDevice(5, h, d), std::nullopt);
    EXPECT_EQ(ResolvePortDevice(0, h, d), std::nullopt);

    EXPECT_EQ(ListPorts(h, d), (std::vector<int>{1, 2, 3, 4}));

    // A live link wins over the USB device of its number and may lie beyond them; a dangling link makes
    // its port absent instead of trading it for another device; names the resolver never asks for
    // (lower case, a leading zero, past the last port) add nothing.
    ASSERT_TRUE(QDir(home.path()).mkpath("ports"));
    // Links named COMn in home/ports take priority; COM1 and COM7 are valid links, to the same
    // serial device.
    ASSERT_TRUE(QFile::link(dev.path() + "/ttyS0", home.path() + "/ports/COM1"));
    ASSERT_TRUE(QFile::link(dev.path() + "/ttyS0", home.path() + "/ports/COM7"));
    // Dangling links: ports 2 and 9 become absent, and port 2 is not filled by the USB device that
    // would have been its number.
    ASSERT_TRUE(QFile::link("/nonexistent/device", home.path() + "/ports/COM2"));
    ASSERT_TRUE(QFile::link("/nonexistent/device", home.path() + "/ports/COM9"));
    // Lower-case names, a leading zero and a number past the last port are ignored, so ports 5, 6
    // and 256 stay absent.
    for (const char* name : {"com5", "COM06", "COM256"})
        ASSERT_TRUE(QFile::link(dev.path() + "/ttyS0", home.path() + "/ports/" + name));
    EXPECT_EQ(ResolvePortDevice(1, h, d), h + "/ports/COM1");
    EXPECT_EQ(ResolvePortDevice(2, h, d), std::nullopt);
    EXPECT_EQ(ResolvePortDevice(3, h, d), d + "/ttyUSB1");
    EXPECT_EQ(ResolvePortDevice(7, h, d), h + "/ports/COM7");
    EXPECT_EQ(ResolvePortDevice(9, h, d), std::nullopt);
    EXPECT_EQ(ResolvePortDevice(256, h, d), std::nullopt);
    // Port 2 drops out, port 7 comes from its link, and ports 3 and 4 still map to ttyUSB1 and
    // ttyUSB10.
    EXPECT_EQ(ListPorts(h, d), (std::vector<int>{1, 3, 4, 7}));
}

TEST(PortNaming, ProgramFolderIsHomeVariableElseExecutableFolder) {
    // The environment variable is saved first and restored at the end, so other tests in the same
    // process see it unchanged.
    const QByteArray saved = qgetenv("VANDRELIX_HOME");
    qputenv("VANDRELIX_HOME", "/some/home/");
    // A trailing slash in the variable's value is dropped.
    EXPECT_EQ(ProgramFolder(), "/some/home");
    qunsetenv("VANDRELIX_HOME");
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath().toStdString());
    // Restored only if it was set before; if it was unset at the start, it stays unset.
    if (!saved.isNull())
        qputenv("VANDRELIX_HOME", saved);
}
