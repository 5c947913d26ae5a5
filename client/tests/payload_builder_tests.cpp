// Building payloads: the line layout, query literals, the MessageText escapes, refused values and the
// payload that goes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/messaging/EventMessages.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/tests/log_capture.h"

namespace {

// Records what a sender hands to the hub client.
class RecordingSender : public ISIPora {
 public:
  struct Sent {
    std::string target, event;
    std::vector<char> data;
  };
  std::vector<Sent> sent;

  EnumSIPoraStatus SendSIPoraMessage(ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq,
                                     ISIPoraUserAgent*) override {
    sent.push_back({to->GetName(), "", Bytes(payload)});
    if (cseq) *cseq = 11;
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraNotify(ISIPoraUserAgent*, ISIPoraEvent* event, ISIPoraPayload* payload, int* cseq,
                                    ISIPoraUserAgent*) override {
    sent.push_back({"", event->GetName(), Bytes(payload)});
    if (cseq) *cseq = 12;
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraSubscribe(ISIPoraUserAgent*, ISIPoraEvent*, int*, ISIPoraUserAgent*, const char*,
                                       const char*) override {
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraUnsubscribe(ISIPoraUserAgent*, ISIPoraEvent*, int*, ISIPoraUserAgent*, const char*,
                                         const char*) override {
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraResponse(ISIPoraUserAgent*, int, ISIPoraPayload*, int, ISIPoraUserAgent*) override {
    return SIPORA_OK;
  }

 private:
  static std::vector<char> Bytes(ISIPoraPayload* payload) {
    const char* data = payload->GetData();
    return std::vector<char>(data, data + payload->GetSize());
  }
};

TEST(PayloadBuilderTest, ViewClassFirstThenOneLinePerKey) {
  PayloadBuilder builder("LineDial");
  builder.Add("Name", "XKUCallInfo").Add("Number", "5551234").Add("line_id", -1).Add("Company", nullptr);
  EXPECT_TRUE(builder.ok());
  EXPECT_EQ(builder.text(),
            "ViewClass=LineDial\r\nName=XKUCallInfo\r\nNumber=5551234\r\nline_id=-1\r\nCompany=\r\n");
}

TEST(PayloadBuilderTest, QueryLiteralsHaveTheirQuotesDoubledAndIdsAreNumbers) {
  QueryText query("SELECT * FROM Directory WHERE DisplayName = ");
  query.Literal("O'Brien's").Statement(" AND ID = ").Number(1234);
  PayloadBuilder builder("DirQuery");
  builder.Add("Id", "XkuRules").Add("Query", query);
  ASSERT_TRUE(builder.ok());
  EXPECT_EQ(builder.text(),
            "ViewClass=DirQuery\r\nId=XkuRules\r\n"
            "Query=SELECT * FROM Directory WHERE DisplayName = 'O''Brien''s' AND ID = 1234\r\n");
}

struct RefusedCase {
  const char* name;
  const char* key;
  std::string value;
};

const RefusedCase kRefused[] = {
    {"CrLfAddsAKey", "Number", "5551234\r\nline_id=7"},
    {"LoneLf", "Number", "555\n"},
    {"LoneCr", "Name", "a\rb"},
    {"Nul", "Number", std::string("555\0line_id=7", 13)},
    {"NulInMessageText", "MessageText", std::string("hi\0there", 8)},
    {"QueryFromPlainText", "Query", "SELECT 1"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedValueTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedValueTest, NothingIsSentAndTheKeyIsLogged) {
  LogCapture log;
  RecordingSender sender;
  PayloadBuilder builder("LineDial");
  builder.Add("Id", "1").Add(GetParam().key, std::string_view(GetParam().value)).Add("line_id", 2);
  EXPECT_FALSE(builder.ok());
  EXPECT_EQ(builder.refusedKey(), GetParam().key);
  EXPECT_EQ(builder.CreatePayload(), nullptr);
  int cseq = 0;
  EXPECT_EQ(builder.SendTo(&sender, "zvCallController", &cseq), SIPORA_INVALID_ARGUMENT);
  EXPECT_EQ(builder.Publish(&sender, "CallInfo.Lookup", &cseq), SIPORA_INVALID_ARGUMENT);
  EXPECT_TRUE(sender.sent.empty());
  std::string text = log.Text();
  EXPECT_NE(text.find("[ERROR]"), std::string::npos);
  EXPECT_NE(text.find(std::string("key ") + GetParam().key), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedValueTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PayloadBuilderTest, QueryTextWithALineBreakIsRefused) {
  QueryText query("SELECT * FROM Directory WHERE DisplayName = ");
  query.Literal("a\r\nDirType=Personal");
  PayloadBuilder builder("DirQuery");
  builder.Add("Query", query);
  EXPECT_FALSE(builder.ok());
}

TEST(MessageTextTest, EscapesInOrderAndRoundTripsThroughAPayload) {
  const std::string original = "line one\r\nline\ttwo\rthree\nfour \\ kept";
  EXPECT_EQ(EscapeMessageText(original), "line one\\r\\nline\\ttwo\\rthree\\nfour \\ kept");
  PayloadBuilder builder("IMMessage");
  builder.Add("SenderName", "Ann").Add("MessageText", original);
  ASSERT_TRUE(builder.ok());
  EXPECT_EQ(builder.text(),
            "ViewClass=IMMessage\r\nSenderName=Ann\r\nMessageText=line one\\r\\nline\\ttwo\\rthree\\nfour \\ kept\r\n");
  CIMMessage received;
  received.loadData(builder.text().c_str());
  EXPECT_EQ(UnescapeMessageText(received.MessageText), original);
}

TEST(PayloadBuilderTest, TextMustFitTheSendersBufferWithItsNul) {
  // "ViewClass=X\r\n" is 13 characters, "K=" + value + CR LF is 4 more than the value.
  PayloadBuilder fits("X", 13 + 4 + 10 + 1);
  fits.Add("K", std::string(10, 'v'));
  EXPECT_TRUE(fits.ok());
  PayloadBuilder over("X", 13 + 4 + 10);
  over.Add("K", std::string(10, 'v'));
  EXPECT_FALSE(over.ok());
  EXPECT_EQ(over.refusedKey(), "K");
}

TEST(PayloadBuilderTest, SentPayloadCarriesTheTextAndItsNul) {
  RecordingSender sender;
  PayloadBuilder builder("LineQuery");
  builder.Add("Id", "XkuLineQuery").Add("phone_id", "SEP001");
  int cseq = 0;
  ASSERT_EQ(builder.SendTo(&sender, "zvCallController", &cseq), SIPORA_OK);
  EXPECT_EQ(cseq, 11);
  ASSERT_EQ(builder.Publish(&sender, "CallInfo.Lookup", &cseq), SIPORA_OK);
  ASSERT_EQ(sender.sent.size(), 2u);
  std::string expected = builder.text();
  expected.push_back('\0');
  EXPECT_EQ(sender.sent[0].target, "zvCallController");
  EXPECT_EQ(std::string(sender.sent[0].data.begin(), sender.sent[0].data.end()), expected);
  EXPECT_EQ(sender.sent[1].event, "CallInfo.Lookup");
  EXPECT_EQ(std::string(sender.sent[1].data.begin(), sender.sent[1].data.end()), expected);

  ISIPoraPayload* payload = builder.CreatePayload();
  ASSERT_NE(payload, nullptr);
  EXPECT_GE(payload->GetCapacity(), PayloadBuilder::kPayloadCapacity);
  payload->Release();
}

TEST(PayloadBuilderTest, LargerBuffersGrowThePayload) {
  PayloadBuilder builder("DirQuery", 8192);
  builder.Add("Fields", std::string(5000, 'f'));
  ASSERT_TRUE(builder.ok());
  ISIPoraPayload* payload = builder.CreatePayload();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->GetSize(), static_cast<int>(builder.text().size()) + 1);
  EXPECT_EQ(std::string(payload->GetData()), builder.text());
  payload->Release();
}

}  // namespace
