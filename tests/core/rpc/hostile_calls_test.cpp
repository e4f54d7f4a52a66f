/*
 * Tests that hostile XML-RPC calls end in faults rather than crashes or long parses. Call wraps a
 * value as the one parameter of GetReportList. IsFault and IsFacilityFault look for a fault code
 * in the answer, while Nested and BillionLaughs build deeply nested or self-expanding documents.
 * Two tests send fixed calls straight to handleCall. The third reads a seed corpus from a folder,
 * then mutates it at random for a bounded time through ServeFuzzInput, which aborts the process on
 * a broken answer.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <iostream>
#include <random>

#include "core/rpc/report_server.h"
#include "fuzz_request.h"

namespace {

// Builds a full GetReportList call whose only parameter is the given value markup, so the cases
// differ only in that value.
std::string Call(const std::string& value) {
    return "<?xml version=\"1.0\"?><methodCall><methodName>ReportServer.GetReportList</methodName><params>"
           "<param><value>" +
           value + "</value></param></params></methodCall>";
}

// The answer is taken by copy so that stripping line breaks leaves the caller's text alone; the
// search then matches the faultCode member whatever the answer's line layout.
bool IsFault(std::string answer, int code) {
    std::erase(answer, '\n');
    std::erase(answer, '\r');
    return answer.find("<name>faultCode</name><value><i4>" + std::to_string(code) + "</i4></value>") !=
           std::string::npos;
}

bool IsFacilityFault(const std::string& answer) {
    return IsFault(answer, 999);
}

// Puts all opens before all closes, so depth 2 with "<x>" and "</x>" gives "<x><x></x></x>".
std::string Nested(const std::string& open, const std::string& close, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Entities that double at each level: a small document that expands without bound.
std::string BillionLaughs(const std::string& body) {
    // Level 0 is "ha" and levels 1 to 9 each name the level below ten times, so &l9; would expand
    // to 10^9 copies, two billion characters.
    std::string dtd = "<!DOCTYPE methodCall [<!ENTITY l0 \"ha\">";
    for (int level = 1; level < 10; ++level) {
        dtd += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            dtd += "&l" + std::to_string(level - 1) + ";";
        dtd += "\">";
    }
    return "<?xml version=\"1.0\"?>" + dtd + "]>" + body;
}

}  // namespace

// Every bad form of every value type, and calls built to exhaust the parser, end in fault 999; the <i8>
// ones used to crash the process inside the wire library's fault text.
TEST(RpcHostileCalls, EveryBadValueIsAFacilityFault) {
    // Each case is a whole document passed to handleCall without the HTTP layer.
    const TRPCServer server;
    const std::string calls[] = {
        "<?xml version=\"1.0\"?><methodCall><methodName>x</methodName><params><param><value><i8>1e5</i8>"
        "</value></param></params></methodCall>",
        Call("<i8>99999999999999999999</i8>"),
        Call("<i8>9223372036854775808</i8>"),
        Call("<i8>-9223372036854775809</i8>"),
        Call("<i8>-</i8>"),
        Call("<i8>+-1</i8>"),
        Call("<i8></i8>"),
        Call("<i8> 1</i8>"),
        Call("<i8>1<![CDATA[x]]></i8>"),
        Call("<i8>&#49;&#101;5</i8>"),
        Call("<ex:i8>1e5</ex:i8>"),
        Call("<array><data><value><i8>0x10</i8></value></data></array>"),
        Call("<struct><member><name>a</name><value><i8>1.5</i8></value></member></struct>"),
        Call("<i4>1e5</i4>"),
        Call("<int>99999999999</int>"),
        Call("<int></int>"),
        Call("<double>1e999</double>"),
        Call("<double>nan</double>"),
        Call("<double>-inf</double>"),
        Call("<double>1.2.3</double>"),
        Call("<double>.</double>"),
        Call("<double></double>"),
        Call("<boolean>2</boolean>"),
        Call("<boolean></boolean>"),
        Call("<dateTime.iso8601>x</dateTime.iso8601>"),
        Call("<dateTime.iso8601>20261399T99:99:99</dateTime.iso8601>"),
        Call("<ex:nil><a/></ex:nil>"),
        Call("<struct><member><value><i4>1</i4></value></member></struct>"),
        Call("<struct><member><name>a</name></member></struct>"),
        Call("<array><value><i4>1</i4></value></array>"),
        Call("<unknown>1</unknown>"),
        Call("<string>\xff\xfe\xc3</string>"),
        Call("<string>\xed\xa0\x80</string>"),
        Call(Nested("<array><data><value>", "</value></data></array>", 5000)),
        Call(Nested("<struct><member><name>a</name><value>", "</value></member></struct>", 5000)),
        Call(Nested("<x>", "</x>", 200000)),
        Call("<i4>" + std::string(100000, '9') + "</i4>"),
        "",
        "<methodCall>",
        "<?xml version=\"1.0\"?><methodCall><methodName></methodName></methodCall>",
        "<?xml version=\"1.0\"?><methodCall><params/></methodCall>",
        "<?xml version=\"1.0\" encoding=\"UTF-7\"?><methodCall/>",
        "<?xml version=\"1.0\"?><!DOCTYPE methodCall SYSTEM \"file:///etc/passwd\"><methodCall/>",
        "<?xml version=\"1.0\"?><methodCall><methodName>&xxe;</methodName></methodCall>",
    };
    // A call that does not end in fault 999 is reported with its first 200 characters, since some
    // calls run to hundreds of kilobytes.
    for (const std::string& call : calls) {
        const std::string answer = server.handleCall(call);
        EXPECT_TRUE(IsFacilityFault(answer)) << call.substr(0, 200) << "\n" << answer;
    }
    // What the wire library reads leniently reaches the method, which refuses it as a parameter.
    for (const char* value : {"<base64>!!!!</base64>", "<nil>x</nil>", ""}) {
        const std::string answer = server.handleCall(Call(value));
        EXPECT_TRUE(IsFault(answer, 1)) << value << "\n" << answer;
    }
}

// A document type is refused before any expansion: the nested entities would take the parser minutes.
TEST(RpcHostileCalls, DocumentTypesAreRefusedUnparsed) {
    const TRPCServer server;
    const std::string ordinary = Call("<string>&lt;ok&gt;</string>");
    // The first call uses the expanding entity, the second only declares it, and the third has an
    // empty document type; all three must be refused with the same text.
    for (const std::string& call :
         {BillionLaughs(Call("<string>&l9;</string>")), BillionLaughs(ordinary), "<!DOCTYPE x>" + ordinary}) {
        QElapsedTimer timer;
        timer.start();
        const std::string answer = server.handleCall(call);
        // The time is printed, not asserted, so a slow machine does not fail the test.
        std::cout << "refused in " << timer.nsecsElapsed() / 1000 << " us\n";
        EXPECT_TRUE(IsFacilityFault(answer)) << answer;
        EXPECT_NE(answer.find("Document type declarations are not accepted"), std::string::npos) << answer;
    }
    // Without one the same call reaches the method.
    EXPECT_NE(server.handleCall(ordinary).find("<i4>1</i4>"), std::string::npos);
}

// The seeds and the crashes once found, then random mutations of them for a bounded time, through the
// whole request path; a crash or a broken answer ends the process.
TEST(RpcHostileCalls, FuzzCorpusAndMutations) {
    const TRPCServer server;
    std::vector<std::string> corpus;
    // Files are read in name order, so the corpus has the same order on each run.
    const QDir folder(FUZZ_CORPUS_DIR);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        corpus.push_back(file.readAll().toStdString());
    }
    // A folder with fewer than six files stops the test here instead of letting it pass on a thin
    // corpus.
    ASSERT_GE(corpus.size(), 6u);
    int answered = 0;
    for (const std::string& input : corpus) {
        const RpcHttpAnswer answer =
            ServeFuzzInput(server, reinterpret_cast<const uint8_t*>(input.data()), input.size());
        answered += answer.status == 200;
    }
    // Every stored seed must be answered with status 200, not merely survive.
    EXPECT_EQ(answered, int(corpus.size()));

    // The environment variable sets the mutation time in seconds; without it the loop runs for 15.
    const int seconds = qEnvironmentVariableIsSet("VANDRELIX_FUZZ_SECONDS")
                            ? qEnvironmentVariableIntValue("VANDRELIX_FUZZ_SECONDS")
                            : 15;
    // The seed is printed so a run that aborts can be replayed by seeding mt19937 with the same
    // value.
    const unsigned seed = std::random_device()();
    std::cout << "mutation seed " << seed << "\n";
    std::mt19937 random(seed);
    // pick returns an index below n, and 0 for n 0, which keeps every case below clear of a modulo
    // by zero.
    auto pick = [&](size_t n) { return n == 0 ? 0 : size_t(random() % n); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::string input = corpus[pick(corpus.size())];
        // Each input gets one to four edits chained on the same copy of a seed.
        for (int edits = 1 + int(pick(4)); edits > 0; --edits) {
            switch (pick(5)) {
                case 0:  // flip a byte
                    if (!input.empty())
                        input[pick(input.size())] ^= char(1 << pick(8));
                    break;
                case 1: {  // splice in a piece of another input
                    const std::string& other = corpus[pick(corpus.size())];
                    const size_t from = pick(other.size());
                    // Takes a piece of another seed from a random start and inserts it anywhere up
                    // to and including the end; with an other of 10 bytes and from 7, the piece is
                    // 0 to 3 bytes.
                    input.insert(pick(input.size() + 1), other.substr(from, pick(other.size() - from + 1)));
                    break;
                }
                case 2: {  // repeat an element
                    // From a random position, finds the next '<' and the '>' after it and inserts
                    // a copy of that tag just before itself; when either is missing the input
                    // stays as it was.
                    const size_t open = input.find('<', pick(input.size()));
                    const size_t close = open == std::string::npos ? open : input.find('>', open);
                    if (close != std::string::npos)
                        input.insert(open, input.substr(open, close - open + 1));
                    break;
                }
                case 3:  // cut a piece out
                    if (!input.empty()) {
                        const size_t at = pick(input.size());
                        // Erases from a random position up to the rest of the input, possibly
                        // nothing.
                        input.erase(at, pick(input.size() - at + 1));
                    }
                    break;
                default:  // put a digit, sign or letter where a number may be
                    if (!input.empty())
                        input[pick(input.size())] = "0123456789+-.eE x\xff"[pick(18)];
                    break;
            }
        }
        // The answer is not kept; ServeFuzzInput itself aborts on a protocol break.
        ServeFuzzInput(server, reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ++runs;
    }
    std::cout << "mutated inputs served: " << runs << "\n";
    // At least one mutated input must have been served, so a zero time fails.
    EXPECT_GT(runs, 0);
}
