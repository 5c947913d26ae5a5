// The mail sender against the scripted SMTP server of testing/smtp, and the message text it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "client/popups/Smtp.h"
#include "testing/fixtures.h"
#include "testing/smtp/ScriptedSmtpServer.h"

using smtp_testing::ScriptedSmtpServer;

namespace {

// Base64 of the account and password below, and of the server's prompts, as the peer knows them.
constexpr const char* kAccount = "mailer";
constexpr const char* kPassword = "s3cret";
// Six bytes encode to exactly eight Base64 characters without padding, so both strings can be
// searched for as they stand in what the server received.
constexpr const char* kAccountLine = "bWFpbGVy";
constexpr const char* kPasswordLine = "czNjcmV0";

// Logs what the sender reports through its handlers and steers it by what two of them return. The
// three handlers that take a reply all append to `replies`, so its indexes match those of
// `commands` only as long as no warning or error has come in between.
class RecordingSmtp : public CSmtp {
 public:
  int SmtpWarning(int code, const std::string& reply) override {
    warnings.push_back(code);
    replies.push_back(reply);
    // Every other warning is answered with 0, which lets the sender go on past a refused
    // recipient. Only the answer to 535 is varied, to see what the login makes of it.
    return code == 535 ? answerTo535 : 0;
  }
  int SmtpError(int code, const std::string& reply) override {
    errors.push_back(code);
    replies.push_back(reply);
    return 0;
  }
  void SmtpCommandResponse(const std::string& command, int code, const std::string& reply) override {
    commands.push_back(command);
    codes.push_back(code);
    replies.push_back(reply);
  }
  std::vector<int> warnings, errors, codes;
  std::vector<std::string> commands, replies;
  int SmtpProgress(const char*, size_t sent, size_t total) override {
    progress.emplace_back(sent, total);
    // The piece is logged before the comparison, so with stopAfterPieces = 1 the first call
    // compares 1 < 1 and returns 0, which stops the sender. The default of 1000 is far above the
    // number of pieces any mail here needs.
    return progress.size() < stopAfterPieces;
  }
  std::vector<std::pair<size_t, size_t>> progress;
  size_t stopAfterPieces = 1000;
  int answerTo535 = 0;
};

// One short ASCII body and one recipient: the plainest mail that can be sent, so that a test
// changes only the part it is about.
CSmtpMessage Mail() {
  CSmtpMessage message;
  message.Sender = CSmtpAddress("me@example.test", "Me");
  message.Recipient = CSmtpAddress("you@example.test", "You");
  message.Subject = "Hello";
  message.Message.emplace_back("one line\r\n");
  return message;
}

// The server is declared before the sender: its port exists when the constructor body asks for it,
// and the sender, destroyed first, never outlives the server it talks to.
struct Session {
  ScriptedSmtpServer server;
  RecordingSmtp smtp;
  Session() {
    smtp.m_wSmtpPort = static_cast<uint16_t>(server.Port());
    smtp.m_dwCmdTimeout = 10;
  }
  bool Connect() { return smtp.Connect("127.0.0.1"); }
  // Takes the mail by value, so one object can be sent in two sessions. The result is 0 for an
  // accepted mail, the SMTP code when the server refused it, and -1 when the sender itself gave
  // up.
  int Send(CSmtpMessage message = Mail()) { return smtp.SendMessageA(message); }
  void WithAccount(bool allowPlain) {
    smtp.m_strUser = kAccount;
    smtp.m_strPass = kPassword;
    smtp.m_bAllowPlainAuth = allowPlain;
  }
  // The session at the server, once the sender has closed it.
  std::vector<std::string> Finish() {
    // Closing sends QUIT, and waiting for the session to end makes the record complete, so the
    // lines returned include that last command.
    smtp.Close();
    EXPECT_TRUE(server.WaitSessions(1));
    return server.Lines();
  }
};

// Searches for a part, not a whole line: a credential would be found even when it stands inside a
// longer command.
bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& text : texts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string DateOf(CSmtpMessage& message) {
  std::string text;
  // The header is looked up in the message after Parse, not cut out of the text, so the text
  // itself is dropped.
  EXPECT_TRUE(message.Parse(text));
  const std::string* date = message.Header("Date");
  return date ? *date : "";
}

}  // namespace

TEST(SmtpMessageTest, DateCarriesTheZoneOfTheLocalTime) {
  const char* old = std::getenv("TZ");
  // Copied, because the setenv calls below may change or free the storage that getenv pointed to.
  // Afterwards `old` serves only to tell a variable that was unset from one that was empty.
  std::string saved = old ? old : "";
  // POSIX zone strings count hours west of Greenwich, the reverse of the sign in a mail header:
  // EST5 is five hours behind and gives -0500, IST-5:30 is ahead and gives +0530. The rows with
  // half hours catch an offset whose minutes are lost or taken as a fraction of an hour.
  struct Row {
    const char* tz;
    const char* zone;
  } rows[] = {
      {"EST5", " -0500"}, {"UTC0", " +0000"}, {"CET-1", " +0100"}, {"IST-5:30", " +0530"}, {"NST3:30", " -0330"},
  };
  for (const Row& row : rows) {
    setenv("TZ", row.tz, 1);
    // setenv alone changes only the environment; tzset makes the C library take over the new zone
    // before the date is written.
    tzset();
    CSmtpMessage message = Mail();
    std::string date = DateOf(message);
    // The last six characters are a blank, the sign and four digits.
    EXPECT_EQ(date.substr(date.size() - 6), row.zone) << row.tz << ": " << date;
    EXPECT_TRUE(std::regex_match(date, std::regex(R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d{1,2} )"
                                                 R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                                                 R"(\d{4} \d\d:\d\d:\d\d [+-]\d{4})")))
        << date;
  }
  std::tm stamp{};
  // A tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026, and weekday 4 is
  // Thursday. The zone is passed as a decimal hhmm number: -500 must be filled up to -0500, while
  // the day stays a single 5.
  stamp.tm_year = 126, stamp.tm_mon = 2, stamp.tm_mday = 5, stamp.tm_wday = 4;
  stamp.tm_hour = 7, stamp.tm_min = 8, stamp.tm_sec = 9;
  EXPECT_EQ(CSmtpMessage::FormatDate(stamp, -500), "Thu, 5 Mar 2026 07:08:09 -0500");
  // The zone belongs to the whole process, so it is put back for the tests that run after this
  // one.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(SmtpMessageTest, EncodingIsChosenByTheData) {
  // The two French rows lie on either side of the limit: 26 of 28 bytes are ASCII, about 93 per
  // cent, against 11 of 13, about 85 per cent. The rows of 76 and 77 letters do the same for the
  // line length, which is counted per line and not over the whole data. The binary row gives its
  // length because a C string would end at its first NUL.
  struct Row {
    std::string data;
    CSmtpMimePart::EncodingEnum expected;
  } rows[] = {
      {"", CSmtpMimePart::encode7Bit},
      {"plain text\r\nin lines\r\n", CSmtpMimePart::encode7Bit},
      {"caf\xc3\xa9 au lait with some milk", CSmtpMimePart::encode8Bit},
      {"caf\xc3\xa9 au lait", CSmtpMimePart::encodeBase64},  // under 90 per cent plain
      {std::string(77, 'a'), CSmtpMimePart::encodeQuotedPrintable},
      {std::string(76, 'a') + "\r\n" + std::string(76, 'b'), CSmtpMimePart::encode7Bit},
      {std::string("\x00\x01\x02\xff\xfe binary", 13), CSmtpMimePart::encodeBase64},
  };
  for (const Row& row : rows) EXPECT_EQ(CSmtpMessage::GuessEncoding(row.data), row.expected) << row.data;
}

TEST(SmtpMessageTest, TextIsEscapedAndWrappedIntoLinesOf76) {
  using Coder = std::string (*)(const std::string&);
  // A lambda without captures converts to a plain function pointer, which lets both coders share
  // one table.
  const Coder qp = [](const std::string& data) { return CSmtpMessage::QuotedPrintable(data); };
  const Coder wrap = [](const std::string& text) { return CSmtpMessage::WrapLines(text); };
  // With 77 letters the soft break "=" needs a column of its own: 75 letters and "=" fill 76, and
  // two letters follow. For wrapping, 70 letters and " bbbb " also make 76, so the blank stays at
  // the end of the line and "cccc" moves down. A hyphen likewise stays before the break, and text
  // without either is cut hard after 76.
  const std::string a70(70, 'a'), a75(75, 'a');
  // A blank or tab at the end of a line is escaped because mail transport may strip it; inside a
  // line it stays as it is. After 73 letters an escaped "=" would just reach column 76, but more
  // text follows and the soft break needs that column, so the break goes in front of the escape.
  struct Row {
    Coder coder;
    std::string data, encoded;
  } rows[] = {
      {qp, "x=1\tand \x7f\x01", "x=3D1\tand =7F=01"},
      {qp, "trailing blank \r\nand tab\t", "trailing blank=20\r\nand tab=09"},
      {qp, std::string(76, 'a'), std::string(76, 'a')},
      {qp, std::string(77, 'a'), a75 + "=\r\naa"},
      // an escape is never split by the soft break
      {qp, std::string(74, 'a') + "\xc3\xa9", std::string(74, 'a') + "=\r\n=C3=A9"},
      {qp, std::string(73, 'a') + "=" + std::string(10, 'b'), std::string(73, 'a') + "=\r\n=3D" + std::string(10, 'b')},
      {qp, "lone\nline\rends\r\n", "lone\r\nline\r\nends\r\n"},
      {wrap, a70 + " bbbb cccc", a70 + " bbbb \r\ncccc"},
      {wrap, a70 + "-bbbbbbbbbb", a70 + "-\r\nbbbbbbbbbb"},
      {wrap, std::string(80, 'x'), std::string(76, 'x') + "\r\nxxxx"},
      {wrap, "short\nlines\r\n", "short\r\nlines\r\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.coder(row.data), row.encoded) << row.data;
}

TEST(SmtpMessageTest, DisplayNamesAreQuotedOrEncoded) {
  // Inside the quotes, a quote or a backslash gets a backslash before it. A name with bytes beyond
  // ASCII is not quoted at all but becomes a Base64 encoded word.
  struct Row {
    CSmtpAddress address;
    std::string written;
  } rows[] = {
      {CSmtpAddress("a@b.test"), "<a@b.test>"},
      {CSmtpAddress("a@b.test", "Ann Lee"), "\"Ann Lee\" <a@b.test>"},
      {CSmtpAddress("a@b.test", "Ann \"The Boss\" Lee"), "\"Ann \\\"The Boss\\\" Lee\" <a@b.test>"},
      {CSmtpAddress("a@b.test", "back\\slash"), "\"back\\\\slash\" <a@b.test>"},
      {CSmtpAddress("a@b.test", "J\xc3\xb6rg"), "=?UTF-8?B?SsO2cmc=?= <a@b.test>"},
  };
  for (const Row& row : rows) EXPECT_EQ(CSmtpMessage::FormatAddress(row.address), row.written);
  // A long name goes into several encoded words of at most 75 characters, none splitting a character.
  std::string name;
  // Forty characters of two bytes are 80 bytes. Prefix and end mark take 12 of the 75 characters,
  // leaving room for 60 of Base64, or 45 bytes; whole characters fill 44 of them. The remaining 36
  // bytes go into a second word.
  for (int i = 0; i < 40; ++i) name += "\xc3\xa9";
  std::string written = CSmtpMessage::FormatAddress(CSmtpAddress("a@b.test", name));
  size_t start = 0, words = 0;
  while ((start = written.find("=?UTF-8?B?", start)) != std::string::npos) {
    // The search starts behind the ten characters of the prefix. Base64 has no question mark, so
    // the next "?=" is the end of this word.
    size_t end = written.find("?=", start + 10);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - start, 75u);
    // A length divisible by four shows that each word is complete Base64 and can be decoded
    // without its neighbour.
    EXPECT_EQ((end - start - 10) % 4, 0u);
    ++words;
    start = end;
  }
  EXPECT_EQ(words, 2u) << written;
}

TEST(SmtpMessageTest, MultipartLayoutFollowsThePartsCounted) {
  CSmtpMessage message = Mail();
  message.Message.emplace_back("<p>html</p>", "text/html");
  message.CC.emplace_back("copy@example.test", "Copy");
  message.BCC.emplace_back("hidden@example.test");
  // The attachment is counted by its entry in the list, before anyone knows whether the file can
  // be read, so it alone turns the mail from alternative into mixed.
  message.Attachments.emplace_back("/no/such/file.txt");
  std::string text;
  ASSERT_TRUE(message.Parse(text));
  // Two bodies and an attachment: mixed, with the bodies in a nested alternative part; the missing file adds no
  // part but still counts.
  EXPECT_NE(text.find("Content-Type: multipart/mixed;\r\n\tboundary=\"CSmtpMsgPart123X456_000_"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: multipart/alternative;\r\n\tboundary=\"CSmtpMsgPart123X456_001_"), std::string::npos);
  EXPECT_EQ(text.find("file.txt"), std::string::npos);
  // Copies are written into the To header behind the recipient, on a folded line that starts with
  // a tab.
  EXPECT_NE(text.find("To: \"You\" <you@example.test>,\r\n\t\"Copy\" <copy@example.test>\r\nFrom: \"Me\" <me@example.test>\r\n"),
            std::string::npos);
  // A blind copy must not appear anywhere in the text, since every recipient gets that text; its
  // address is used only for RCPT.
  EXPECT_EQ(text.find("hidden@"), std::string::npos);
  // Date, Subject, To and From follow every other header.
  EXPECT_LT(text.find("Importance: Normal"), text.find("Date: "));
  EXPECT_LT(text.find("Date: "), text.find("Subject: Hello"));
  // One body alone: no multipart header, the body's own headers end the header block.
  CSmtpMessage single = Mail();
  // `text` still holds the multipart mail from above. The next check passes only because Parse
  // replaces the old contents instead of adding to them.
  ASSERT_TRUE(single.Parse(text));
  EXPECT_EQ(text.find("multipart"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\none line\r\n"),
            std::string::npos);
}

// A line break in a value would start a header, or even an SMTP command, of its own. Each row
// hides one in another field, as CR LF, as a lone LF or as a lone CR, and the sender must turn the
// mail down with -1 before MAIL.
TEST(SmtpSessionTest, LineBreaksInHeaderValuesAreRefusedBeforeAnythingIsSent) {
  using Change = void (*)(CSmtpMessage&);
  const Change changes[] = {
      [](CSmtpMessage& m) { m.Subject = "Hi\r\nBcc: victim@example.test"; },
      [](CSmtpMessage& m) { m.Sender.Name = "Me\nX-Evil: 1"; },
      [](CSmtpMessage& m) { m.Recipient.Address = "you@example.test>\r\nRCPT TO: <other@example.test"; },
      [](CSmtpMessage& m) { m.CC.emplace_back("c@example.test", "C\r"); },
      [](CSmtpMessage& m) { m.Headers.emplace_back("X-Tag", "a\r\nb"); },
      [](CSmtpMessage& m) { m.Attachments.emplace_back("/tmp/x", "name\r\n.txt"); },
  };
  for (Change change : changes) {
    // A new session for each change keeps the MAIL count to the one mail under test.
    Session session;
    ASSERT_TRUE(session.Connect());
    CSmtpMessage message = Mail();
    change(message);
    EXPECT_EQ(session.smtp.SendMessageA(message), -1);
    EXPECT_NE(session.smtp.LastReply().find("line break"), std::string::npos);
    session.Finish();
    EXPECT_EQ(session.server.Count("MAIL"), 0);
    EXPECT_TRUE(session.server.Messages().empty());
  }
  // A folded value of the sender's own making is no line break of that kind.
  Session session;
  ASSERT_TRUE(session.Connect());
  CSmtpMessage message = Mail();
  // CR LF followed by a tab continues the same header, so this value cannot begin a new one and is
  // let through.
  message.Headers.emplace_back("X-Folded", "first\r\n\tsecond");
  EXPECT_EQ(session.smtp.SendMessageA(message), 0);
}

TEST(SmtpSessionTest, RefusedEhloGivesHeloAndNoAuthentication) {
  Session session;
  // The login methods are announced in the reply to EHLO. Without that reply the sender knows of
  // none, so it must not try AUTH although an account is set and allowed over a plain connection.
  session.server.Script("EHLO", {"502 5.5.1 Unrecognized command"});
  session.WithAccount(true);
  ASSERT_TRUE(session.Connect());
  EXPECT_EQ(session.Send(), 0);
  auto lines = session.Finish();
  ASSERT_GE(lines.size(), 2u);
  // rfind with position 0 looks at the start of the string only, which makes it a test for a
  // prefix.
  EXPECT_EQ(lines[0].rfind("EHLO ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("HELO ", 0), 0u);
  EXPECT_EQ(session.server.Count("AUTH"), 0);
  EXPECT_EQ(lines.back(), "QUIT");
}

TEST(SmtpSessionTest, MultiLineReplyIsReadWholeWhenItComesInPieces) {
  Session session;
  // A hyphen after the code means that more lines follow, a blank marks the last one. The pause
  // falls inside the number, so the sender must join two reads into one line as well as several
  // lines into one reply.
  session.server.Script("EHLO", {"250-scripted.test\r\n250-SIZE 1000<pause>000\r\n250-8BITMIME\r\n250 HELP"});
  ASSERT_TRUE(session.Connect());
  EXPECT_EQ(session.Send(), 0);
  session.Finish();
  // The reply's last line was no reply to the next command: each command got its own.
  ASSERT_GE(session.smtp.commands.size(), 2u);
  EXPECT_EQ(session.smtp.commands[1].rfind("EHLO ", 0), 0u);
  EXPECT_EQ(session.smtp.replies[1], "250-scripted.test\r\n250-SIZE 1000000\r\n250-8BITMIME\r\n250 HELP");
  // Greeting, EHLO, MAIL, RCPT, DATA, end of data and QUIT, in this order. Had "250 HELP" been
  // left over, it would have been taken as the answer to MAIL and every later code would be off by
  // one.
  EXPECT_EQ(session.smtp.codes, (std::vector<int>{220, 250, 250, 250, 354, 250, 221}));
}

TEST(SmtpSessionTest, LoginAnswersThePromptsAndNeverShowsTheCredentials) {
  // "Username:" and "Password:", and the "User Name" and "Password" with a NUL that other servers send.
  const std::pair<const char*, const char*> prompts[] = {{"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6"},
                                                         {"334 VXNlciBOYW1lAA==", "334 UGFzc3dvcmQA"}};
  for (const auto& [user, password] : prompts) {
    Session session;
    session.server.Script("AUTH", {user});
    // The scripted replies are used in turn: the account line is answered with the prompt for the
    // password, the password line with the success.
    session.server.Script(ScriptedSmtpServer::kCredential, {password, "235 2.7.0 Authentication successful"});
    session.WithAccount(true);
    // The login is part of Connect, so no mail has to be sent to see it.
    ASSERT_TRUE(session.Connect());
    auto lines = session.Finish();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "AUTH LOGIN");
    EXPECT_EQ(lines[2], kAccountLine);
    EXPECT_EQ(lines[3], kPasswordLine);
    EXPECT_TRUE(session.smtp.errors.empty());
    // What went over the wire and what the handlers were told are compared separately: the server
    // must have the real lines, while the log shows a fixed text in their place.
    EXPECT_FALSE(Contains(session.smtp.commands, kAccountLine));
    EXPECT_FALSE(Contains(session.smtp.commands, kPasswordLine));
    EXPECT_FALSE(Contains(session.smtp.commands, kPassword));
    EXPECT_TRUE(Contains(session.smtp.commands, CSmtp::kHiddenCommand));
  }
}

TEST(SmtpSessionTest, UnknownPromptEndsTheLogin) {
  Session session;
  session.server.Script("AUTH", {"334 Q2hhbGxlbmdlOg=="});  // "Challenge:"
  session.WithAccount(true);
  // Connect still succeeds: a login that fails is reported as an error with the code of the
  // prompt, but the connection stays open until it is closed with QUIT.
  ASSERT_TRUE(session.Connect());
  auto lines = session.Finish();
  EXPECT_EQ(session.server.Count("AUTH"), 1);
  EXPECT_FALSE(Contains(lines, kAccountLine));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "*");  // the exchange is cancelled, so that QUIT is no answer to the prompt
  EXPECT_EQ(lines.back(), "QUIT");
  EXPECT_EQ(session.smtp.errors, std::vector<int>{334});
}

TEST(SmtpSessionTest, RefusedCredentialsFollowTheWarningHandler) {
  // The handler's answer picks the way on: 0 accepts the refusal, 1 asks for one more login, and
  // another value, here 7, becomes the error itself. The middle row ends after two logins with
  // 535, so the answer 1 cannot keep the exchange going forever.
  struct Row {
    int answer;
    int logins;  // AUTH LOGIN commands sent
    int error;   // the error the exchange ends with
  } rows[] = {{0, 1, 535}, {1, 2, 535}, {7, 1, 7}};
  for (const Row& row : rows) {
    Session session;
    session.server.Script(ScriptedSmtpServer::kCredential,
                          {"334 UGFzc3dvcmQ6", "535 5.7.8 Authentication credentials invalid"});
    session.WithAccount(true);
    session.smtp.answerTo535 = row.answer;
    ASSERT_TRUE(session.Connect());
    session.Finish();
    EXPECT_EQ(session.server.Count("AUTH"), row.logins) << row.answer;
    EXPECT_EQ(session.smtp.errors, std::vector<int>{row.error}) << row.answer;
  }
}

TEST(SmtpSessionTest, MailFromRefusedFor530AuthenticatesOnce) {
  // One login belongs to Connect, the second is caused by the 530. The second row has a single
  // scripted reply that serves both MAIL commands; when it comes again, the sender gives up with
  // 530 instead of logging in a third time.
  struct Row {
    std::vector<std::string> mailReplies;
    int result, mailFroms, logins;
  } rows[] = {
      {{"530 5.7.0 Authentication required", "250 2.1.0 Ok"}, 0, 2, 2},
      {{"530 5.7.0 Authentication required"}, 530, 2, 2},
  };
  for (const Row& row : rows) {
    Session session;
    session.server.Script("MAIL", row.mailReplies);
    session.WithAccount(true);
    ASSERT_TRUE(session.Connect());
    EXPECT_EQ(session.Send(), row.result);
    session.Finish();
    EXPECT_EQ(session.server.Count("MAIL"), row.mailFroms);
    EXPECT_EQ(session.server.Count("AUTH"), row.logins);
    EXPECT_EQ(session.server.Messages().size(), row.result == 0 ? 1u : 0u);
  }
}

TEST(SmtpSessionTest, RefusedRecipientWithAcceptedCopyStillSends) {
  Session session;
  // The replies go to the recipient, the copy and the blind copy in that order, so the only
  // accepted address is the copy. Each refusal is a warning, and one accepted address is enough
  // for the result 0.
  session.server.Script("RCPT", {"550 5.1.1 No such user", "250 2.1.5 Ok", "550 5.1.1 No such user"});
  ASSERT_TRUE(session.Connect());
  CSmtpMessage message = Mail();
  message.CC.emplace_back("copy@example.test");
  message.BCC.emplace_back("gone@example.test");
  EXPECT_EQ(session.smtp.SendMessageA(message), 0);
  auto lines = session.Finish();
  EXPECT_TRUE(Contains(lines, "RCPT TO: <you@example.test>"));
  EXPECT_TRUE(Contains(lines, "RCPT TO: <copy@example.test>"));
  EXPECT_TRUE(Contains(lines, "RCPT TO: <gone@example.test>"));
  EXPECT_EQ(session.smtp.warnings, (std::vector<int>{550, 550}));
  EXPECT_EQ(session.server.Messages().size(), 1u);

  // No recipient accepted: no DATA, the last refusal is the result.
  Session none;
  none.server.Script("RCPT", {"550 5.1.1 No such user"});
  ASSERT_TRUE(none.Connect());
  EXPECT_EQ(none.Send(), 550);
  none.Finish();
  EXPECT_EQ(none.server.Count("DATA"), 0);
}

TEST(SmtpSessionTest, BodyLineOfAFullStopReachesTheServerDoubled) {
  Session session;
  ASSERT_TRUE(session.Connect());
  CSmtpMessage message = Mail();
  // A line with only a full stop ends the data in SMTP, so the sender puts another one before
  // every line that begins with one. The server keeps the lines as received, which is why the
  // doubled form is expected here. The last line has no line break of its own and gets one.
  message.Message[0] = "first\r\n.\r\n.hidden\r\nlast";
  EXPECT_EQ(session.smtp.SendMessageA(message), 0);
  session.Finish();
  ASSERT_EQ(session.server.Messages().size(), 1u);
  EXPECT_NE(session.server.Messages()[0].find("\r\nfirst\r\n..\r\n..hidden\r\nlast\r\n"), std::string::npos);
}

TEST(SmtpSessionTest, LongDataReportsProgressAndCanBeStopped) {
  CSmtpMessage big = Mail();
  big.Message[0] = std::string(3000, 'x');  // with the headers, more than two pieces of 1024 bytes
  Session session;
  ASSERT_TRUE(session.Connect());
  EXPECT_EQ(session.Send(big), 0);
  const auto progress = session.smtp.progress;
  ASSERT_GE(progress.size(), 3u);
  // The first number is the sum of the bytes sent so far, the second the size of the whole, so the
  // two are equal in the last report.
  EXPECT_EQ(progress[0].first, 1024u);
  EXPECT_EQ(progress.back().first, progress.back().second);
  session.Finish();

  // Stopped after the first piece: the message is not sent, and the connection is no longer trusted for QUIT.
  Session stopped;
  stopped.smtp.stopAfterPieces = 1;
  ASSERT_TRUE(stopped.Connect());
  EXPECT_EQ(stopped.Send(big), -1);
  EXPECT_EQ(stopped.smtp.errors, std::vector<int>{-1});
  stopped.smtp.Close();
  EXPECT_TRUE(stopped.server.WaitSessions(1));
  EXPECT_TRUE(stopped.server.Messages().empty());
  // The server is still reading the message at this point and would take a QUIT for a line of its
  // text, so the connection is just dropped.
  EXPECT_EQ(stopped.server.Count("QUIT"), 0);
}

TEST(SmtpSessionTest, NoCredentialsOverAPlainConnectionUnlessAllowed) {
  Session session;
  session.WithAccount(false);
  ASSERT_TRUE(session.Connect());
  auto lines = session.Finish();
  EXPECT_EQ(session.server.Count("AUTH"), 0);
  EXPECT_FALSE(Contains(lines, kAccountLine));
  // The -1 is the sender's own code, as no reply of the server stands behind it. It is a warning
  // and not an error: the session goes on without a login.
  EXPECT_EQ(session.smtp.warnings, std::vector<int>{-1});
}

TEST(SmtpSessionTest, OfferedStartTlsThatCannotBeEstablishedEndsTheSession) {
  Session session;
  session.server.Script("EHLO", {"250-scripted.test\r\n250-STARTTLS\r\n250 AUTH LOGIN"});
  // It says it is ready, then speaks plain text where the handshake should be.
  session.server.Script("STARTTLS", {"220 2.0.0 Ready to start TLS\r\n<pause>421 4.7.0 No TLS here"});
  // Plain login is allowed on purpose. A handshake that fails must still end the session, or the
  // account would go out unencrypted on the same connection.
  session.WithAccount(true);
  EXPECT_FALSE(session.Connect());
  EXPECT_FALSE(session.smtp.IsConnected());
  EXPECT_TRUE(session.server.WaitSessions(1));
  EXPECT_EQ(session.server.Count("STARTTLS"), 1);
  EXPECT_EQ(session.server.Count("AUTH"), 0);
  EXPECT_FALSE(Contains(session.server.Lines(), kAccountLine));
  EXPECT_EQ(session.smtp.errors, std::vector<int>{-1});

  // A server that offers STARTTLS and then refuses it leaves the connection plain.
  Session refused;
  refused.server.Script("EHLO", {"250-scripted.test\r\n250 STARTTLS"});
  // Here the server says no before any handshake has begun, so both sides still speak plain SMTP
  // and the mail can be sent.
  refused.server.Script("STARTTLS", {"454 4.7.0 TLS not available"});
  ASSERT_TRUE(refused.Connect());
  EXPECT_FALSE(refused.smtp.IsEncrypted());
  EXPECT_EQ(refused.Send(), 0);
}

TEST(SmtpSessionTest, GreetingOtherThan220FailsTheConnection) {
  Session session;
  session.server.Script(ScriptedSmtpServer::kGreeting, {"554 5.3.2 No service"});
  EXPECT_FALSE(session.Connect());
  // The error carries the code of the greeting, and the sender hangs up without having sent a
  // line.
  EXPECT_EQ(session.smtp.errors, std::vector<int>{554});
  EXPECT_TRUE(session.server.WaitSessions(1));
  EXPECT_TRUE(session.server.Lines().empty());  // not even a QUIT
}

namespace {

// The receiving peer on python3-aiosmtpd (testing/smtp), with a self-signed certificate for 127.0.0.1 made for
// the test. It takes the account above over STARTTLS only.
class DeliveryPeer {
 public:
  DeliveryPeer() {
    const auto certificate = root_.path() / "peer-cert.pem", key = root_.path() / "peer-key.pem";
    // The certificate names the address as an IP entry because the sender connects by address, not
    // by host name. The key is written without a pass phrase, so nothing asks for one, and both
    // files must be finished before the peer is started with them.
    testing_support::Child openssl("/usr/bin/openssl",
                                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                    "-keyout", key.string(), "-out", certificate.string()});
    EXPECT_EQ(openssl.Wait(30000), 0);
    // A self-signed certificate is its own issuer, so the same file serves as the trust file.
    trustFile = certificate.string();
    peer_ = std::make_unique<testing_support::Child>(
        "/usr/bin/python3", std::vector<std::string>{ZV_SMTP_PEER_SCRIPT, certificate.string(), key.string(), kAccount, kPassword});
    std::string line;
    // The peer reports its port in a line such as "port 12345", and the number starts at position
    // 5. Without that line the port stays 0, which the tests check first.
    if (peer_->ReadLine(line, 30000) && line.rfind("port ", 0) == 0) port = std::stoi(line.substr(5));
  }
  // What the peer printed for the next stored mail, up to its "end".
  std::vector<std::string> NextMail() {
    // A peer that falls silent ends the list after the timeout, so a lost mail shows up as missing
    // lines and not as a test that hangs.
    std::vector<std::string> lines;
    std::string line;
    while (peer_->ReadLine(line, 15000) && line != "end") lines.push_back(line);
    return lines;
  }
  const std::filesystem::path& Folder() const { return root_.path(); }
  int port = 0;
  std::string trustFile;

 private:
  // Declared before the peer, so the folder with the certificate and key is removed only after the
  // child object is gone.
  testing_support::TempRoot root_;
  std::unique_ptr<testing_support::Child> peer_;
};

std::string Hex(const std::string& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The high four bits come first: 0xc3 gives "c3". The loop variable is unsigned because a
  // negative char shifted right would index before the table.
  for (unsigned char c : data) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

}  // namespace

TEST(SmtpDeliveryTest, MailSentOverStartTlsDecodesToWhatWasSent) {
  DeliveryPeer peer;
  ASSERT_NE(peer.port, 0);
  std::string blob;
  // Since 7 and 256 share no factor, each run of 256 bytes holds every byte value once, among them
  // NUL, CR, LF and the full stop.
  for (int i = 0; i < 3000; ++i) blob += static_cast<char>(i * 7 % 256);
  testing_support::WriteFile(peer.Folder() / "blob.bin", blob);

  RecordingSmtp smtp;
  smtp.m_wSmtpPort = static_cast<uint16_t>(peer.port);
  smtp.m_strUser = kAccount;
  smtp.m_strPass = kPassword;
  smtp.m_strTrustFile = peer.trustFile;
  ASSERT_TRUE(smtp.Connect("127.0.0.1")) << smtp.LastReply();
  EXPECT_TRUE(smtp.IsEncrypted());

  CSmtpMessage message;
  message.Sender = CSmtpAddress("me@example.test", "Sender \"Quoted\" Name");
  message.Recipient = CSmtpAddress("you@example.test", "J\xc3\xb6rg M\xc3\xbcller");
  message.CC.emplace_back("copy@example.test");
  message.Subject = "Round trip";
  // Non-ASCII text and a line longer than 76: quoted-printable; lines of "." and ".x" pass the data's end.
  const std::string text = "Gr\xc3\xbc\xc3\x9f" "e = greetings\n" + std::string(100, 'w') + " end\n.\n.leading dot\nlast line";
  message.Message.emplace_back(text, "text/plain", "utf-8");
  // The encoding is fixed for this body, while the one before leaves the choice to the sender, so
  // one mail covers both ways.
  message.Message.emplace_back("<p>html &amp; more</p>", "text/html", "utf-8", CSmtpMimePart::encodeBase64);
  message.Attachments.emplace_back((peer.Folder() / "blob.bin").string());
  message.Attachments.emplace_back((peer.Folder() / "missing.txt").string());
  ASSERT_EQ(smtp.SendMessageA(message), 0) << smtp.LastReply();
  smtp.Close();

  std::vector<std::string> mail = peer.NextMail();
  std::map<std::string, std::string> headers;
  std::vector<std::string> parts, recipients;
  for (const auto& line : mail) {
    if (line.rfind("header ", 0) == 0) {
      // The name starts behind "header " at position 7. In "header Subject Round trip" the next
      // blank is at 14, which gives the name "Subject" and keeps the blank inside the value.
      size_t blank = line.find(' ', 7);
      headers[line.substr(7, blank - 7)] = line.substr(blank + 1);
    } else if (line.rfind("part ", 0) == 0) {
      parts.push_back(line.substr(5));
    } else if (line.rfind("to ", 0) == 0) {
      recipients.push_back(line.substr(3));
    }
  }
  EXPECT_EQ(recipients, (std::vector<std::string>{"you@example.test", "copy@example.test"}));
  EXPECT_EQ(headers["Subject"], "Round trip");
  EXPECT_EQ(headers["From"], "\"Sender \\\"Quoted\\\" Name\" <me@example.test>");
  EXPECT_EQ(headers["To"].rfind("=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <you@example.test>,", 0), 0u) << headers["To"];
  EXPECT_EQ(headers["Content-Type"].rfind("multipart/mixed;", 0), 0u) << headers["Content-Type"];
  // The missing file gives no part; the line "." comes back single.
  ASSERT_EQ(parts.size(), 3u);
  // A part is printed as type, file name or "-", and the content in hex, which keeps line breaks
  // and binary data on a single line.
  EXPECT_EQ(parts[0], "text/plain - " + Hex(text));
  EXPECT_EQ(parts[1], "text/html - " + Hex("<p>html &amp; more</p>"));
  EXPECT_EQ(parts[2], "application/octet-stream blob.bin " + Hex(blob));
  // The credentials went over TLS and never to the observer.
  EXPECT_FALSE(Contains(smtp.commands, kAccountLine));
  EXPECT_FALSE(Contains(smtp.commands, kPasswordLine));
}

TEST(SmtpDeliveryTest, UntrustedCertificateEndsTheSessionBeforeTheLogin) {
  DeliveryPeer peer;
  ASSERT_NE(peer.port, 0);
  // The trust file is left unset here, the one setting that makes the difference to the delivery
  // above.
  RecordingSmtp smtp;
  smtp.m_wSmtpPort = static_cast<uint16_t>(peer.port);
  smtp.m_strUser = kAccount;
  smtp.m_strPass = kPassword;
  smtp.m_bAllowPlainAuth = true;  // no help: the offered STARTTLS must succeed first
  EXPECT_FALSE(smtp.Connect("127.0.0.1"));  // the system's trusted certificates do not hold the peer's
  EXPECT_NE(smtp.LastReply().find("not trusted"), std::string::npos) << smtp.LastReply();
  EXPECT_EQ(smtp.errors, std::vector<int>{-1});
  EXPECT_FALSE(Contains(smtp.commands, "AUTH"));
}
