// The buffered writer: every byte reaches the sink, in order, in whole buffers.

#include "output.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Keeps the bytes of each sink call as a separate string, so a test can check both the joined
// output and where it was split. The sink captures `this`, so the recorder must stay in place and
// outlive the Output that calls it.
struct Recorder {
  std::vector<std::string> calls;
  Output::Sink sink() {
    return [this](std::string_view bytes) { calls.emplace_back(bytes); };
  }
  std::string all() const {
    std::string bytes;
    for (const std::string& call : calls) bytes += call;
    return bytes;
  }
};

TEST(Output, PassesEveryByteInOrderInWholeBuffers) {
  Recorder recorder;
  Output out(recorder.sink(), 8);
  std::string expected;
  for (const std::string_view piece : {"ab", "cdefg", "hijklmnopqrstuvwxyz", "", "0", "123456"}) {
    out.write(piece);
    expected += piece;
  }
  // The lowest 64-bit value is written as a subtraction because 9223372036854775808 alone
  // overflows a signed literal. Its 20 characters also exceed the 8-byte buffer.
  out.writeDecimal(-9223372036854775807 - 1);
  out.write('z');
  expected += "-9223372036854775808z";
  EXPECT_EQ(expected.substr(0, expected.size() - 1), recorder.all()) << "only the tail waits";
  out.flush();
  EXPECT_EQ(expected, recorder.all());
  // The last call is exempt: it is the flushed tail, here the single byte "z".
  for (std::size_t i = 0; i + 1 < recorder.calls.size(); ++i) {
    EXPECT_GE(recorder.calls[i].size(), 8u) << "call " << i;
  }
}

TEST(Output, UnbufferedBytesFollowWhatIsBuffered) {
  Recorder recorder;
  Output out(recorder.sink(), 8);
  out.write("abc");
  out.writeUnbuffered("defghijklmnop");
  out.write("q");
  out.flush();
  EXPECT_EQ((std::vector<std::string>{"abc", "defghijklmnop", "q"}), recorder.calls);
}

TEST(Output, FlushOfNothingCallsNoSink) {
  Recorder recorder;
  Output out(recorder.sink());
  out.flush();
  out.flushIfDue();
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(Output, SinkFailureReachesTheWriter) {
  Output out([](std::string_view) { throw std::runtime_error("disk full"); }, 4);
  // Three bytes fit in the buffer of four, so the throwing sink is first reached by the next
  // write.
  out.write("abc");
  EXPECT_THROW(out.write("defgh"), std::runtime_error);
  EXPECT_NO_THROW(out.flush());  // the failed bytes count as spent
}

}  // namespace
