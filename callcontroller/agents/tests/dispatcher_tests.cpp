// The dispatcher on its own: which handler a request reaches, where it runs, and that a failing handler does
// not stop the next request.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "callcontroller/agents/Dispatcher.h"

namespace {

// Feeds request texts to a TRequestDispatcher whose three callbacks are replaced by recorders: one
// collects the work it posts, one answers whether queries are enabled, one counts preparations of
// the database agent. A handler registered for each listed kind notes the kind, the requester and
// the Number value in reached_. A test calls OnMessage, then RunMain to run what was posted, and
// compares reached_; an entry present before RunMain was made inside OnMessage itself.
const char* const kKinds[] = {
    "LineDial",          "LineContinueDial",     "LineHangup",          "LineDrop",
    "LinePark",          "KeepAliveRequest",     "LineUnpark",          "LinePickup",
    "LineForward",       "LineAnswer",           "LineHold",            "LineUnhold",
    "LineSetupTransfer", "LineCompleteTransfer", "LineSetupConference", "LineCompleteConference",
    "DirQuery",          "LogQuery",             "LineQuery",           "CallInfoLookup",
    "LineDevSpecificDND"};

// Every other letter's case turned over.
std::string OddCase(const std::string& kind) {
  std::string out = kind;
  // Indexes 0, 2, 4 and so on are turned over, so "LineDial" becomes "liNediAl".
  for (size_t i = 0; i < out.size(); i += 2) {
    char c = out[i];
    out[i] = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                           : static_cast<char>(std::toupper(c));
  }
  return out;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : dispatcher_([this](std::function<void()> item) {
                      posted_.push_back(std::move(item));
                      return true;
                    },
                    [this] {
                      ++gateReads_;
                      return queriesEnabled_;
                    },
                    [this] { ++databaseAgentPrepared_; }) {
    for (const char* kind : kKinds) {
      // The entry holds the spelling used at registration, not the request's: a request for
      // "linehold" with Number=5 is recorded as "LineHold<desk>5".
      dispatcher_.SetHandler(kind, [this, kind](const std::string& requester, const TStringList& request) {
        reached_.push_back(std::string(kind) + "<" + requester + ">" + ValueOf(request, "Number"));
      });
    }
  }
  void RunMain() {
    std::vector<std::function<void()>> items;
    // Emptying posted_ before running means an item that posts again cannot disturb the loop; its
    // new item waits for the next RunMain.
    items.swap(posted_);
    for (auto& item : items) item();
  }

  std::vector<std::function<void()>> posted_;
  std::vector<std::string> reached_;
  bool queriesEnabled_ = true;
  int gateReads_ = 0;
  int databaseAgentPrepared_ = 0;
  // Declared last, so the members its callbacks reach through this are built before it and
  // destroyed after it.
  TRequestDispatcher dispatcher_;
};

TEST_F(DispatcherTest, EveryKindInOddCaseReachesItsHandlerWhereItRuns) {
  for (const char* kind : kKinds) {
    reached_.clear();
    std::string text = "viewCLASS=" + OddCase(kind) + "\r\nNumber=7\r\n";
    dispatcher_.OnMessage("desk", text.c_str(), 1);
    // These two kinds run inside OnMessage; the others must leave exactly one posted item and no
    // record until RunMain.
    bool query = std::string(kind) == "DirQuery" || std::string(kind) == "LogQuery";
    if (query) {
      EXPECT_TRUE(posted_.empty()) << kind;
    } else {
      EXPECT_TRUE(reached_.empty()) << kind << " ran on the receive thread";
      EXPECT_EQ(posted_.size(), 1u) << kind;
      RunMain();
    }
    EXPECT_EQ(reached_, std::vector<std::string>{std::string(kind) + "<desk>7"}) << kind;
  }
  // One read of the switch and one preparation for each of the two queries; the other kinds,
  // LineQuery and CallInfoLookup among them, cause neither.
  EXPECT_EQ(gateReads_, 2);
  EXPECT_EQ(databaseAgentPrepared_, 2);
}

TEST_F(DispatcherTest, TextsThatNameNoKindReachNone) {
  // Neither the key nor the kind is trimmed: a blank after LineDial or before ViewClass is enough
  // to miss the handler.
  const char* const texts[] = {"ViewClass=LineDial \r\nNumber=1\r\n", "ViewClass=LineSelected\r\n",
                               "Number=1\r\nline_id=2\r\n",          " ViewClass=LineDial\r\n",
                               "ViewClass=\r\n",                     ""};
  for (const char* text : texts) {
    dispatcher_.OnMessage("desk", text, 1);
    RunMain();
    EXPECT_TRUE(reached_.empty()) << text;
  }
}

TEST_F(DispatcherTest, LfOnlyTextsAndALaterViewClassLineAreRead) {
  // The first ViewClass line decides, even when it is not the first line of the text, so LineHold
  // runs and LineDial does not.
  dispatcher_.OnMessage("desk", "Number=5\nviewclass=linehold\nViewClass=LineDial\n", 1);
  RunMain();
  EXPECT_EQ(reached_, std::vector<std::string>{"LineHold<desk>5"});
}

TEST_F(DispatcherTest, QueriesWaitForTheSwitchReadAfresh) {
  queriesEnabled_ = false;
  dispatcher_.OnMessage("desk", "ViewClass=DirQuery\r\n", 1);
  dispatcher_.OnMessage("desk", "ViewClass=LogQuery\r\n", 2);
  EXPECT_TRUE(reached_.empty());
  EXPECT_EQ(databaseAgentPrepared_, 0);
  queriesEnabled_ = true;
  dispatcher_.OnMessage("desk", "ViewClass=DirQuery\r\n", 3);
  EXPECT_EQ(reached_, std::vector<std::string>{"DirQuery<desk>"});
  EXPECT_EQ(databaseAgentPrepared_, 1);
  // The two refused queries read the switch as well, which makes three reads but only one
  // preparation.
  EXPECT_EQ(gateReads_, 3);
}

TEST_F(DispatcherTest, AHandlerThatThrowsLeavesTheNextRequestServed) {
  const struct {
    const char* kind;
    std::function<void()> fail;
  } failures[] = {
      {"LineHold", [] { throw std::runtime_error("line gone"); }},
      {"LineDial", [] { throw 42; }},
      {"DirQuery", [] { throw std::out_of_range("row"); }},
      {"LogQuery", [] { throw std::bad_alloc(); }},
  };
  for (const auto& failure : failures) {
    // The handler stays in dispatcher_ after this round, so it gets its own copy of the function.
    std::function<void()> fail = failure.fail;
    dispatcher_.SetHandler(failure.kind, [fail](const std::string&, const TStringList&) { fail(); });
    std::string text = std::string("ViewClass=") + failure.kind + "\r\n";
    // LineHold and LineDial throw from the posted item, DirQuery and LogQuery from within
    // OnMessage, so both calls are checked. The int shows that exceptions not derived from
    // std::exception are caught too.
    EXPECT_NO_THROW(dispatcher_.OnMessage("desk", text.c_str(), 1)) << failure.kind;
    EXPECT_NO_THROW(RunMain()) << failure.kind;
    reached_.clear();
    dispatcher_.OnMessage("desk", "ViewClass=LineAnswer\r\nNumber=2\r\n", 2);
    RunMain();
    EXPECT_EQ(reached_, std::vector<std::string>{"LineAnswer<desk>2"}) << failure.kind;
  }
}

TEST_F(DispatcherTest, MainLoopRequestsKeepTheirArrivalOrder) {
  for (const char* kind : {"LineDial", "LineHold", "LineDrop", "LineAnswer"}) {
    std::string text = std::string("ViewClass=") + kind + "\r\n";
    dispatcher_.OnMessage("desk", text.c_str(), 1);
  }
  // All four items are pending before the first one runs, so the result shows the order of
  // posting.
  RunMain();
  EXPECT_EQ(reached_, (std::vector<std::string>{"LineDial<desk>", "LineHold<desk>", "LineDrop<desk>",
                                                "LineAnswer<desk>"}));
}

}  // namespace
