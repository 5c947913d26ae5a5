// A directory server's replies to one search, as the LDAP table and the source browser read them: each entry's
// DN split into RDNs and every attribute's values, then the final result with its sort response. The input is
// what the server writes on the connection (BER messages for message id 1).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "callcontroller/components/LdapCalls.h"
// After ldap.h, which LdapCalls.h includes with the deprecated calls the components use.
#include <openldap.h>

// The library's request table, for the hold below: the library exports these two without declaring them.
struct ldapreq;
extern "C" ldapreq* ldap_find_request_by_msgid(LDAP* ld, ber_int_t msgid);
extern "C" void ldap_return_request(LDAP* ld, ldapreq* request, int freeit);

namespace {

void ReadEntry(LDAP* connection, LDAPMessage* message) {
  for (LDAPMessage* entry = ldap_first_entry(connection, message); entry;
       entry = ldap_next_entry(connection, entry)) {
    if (char* dn = ldap_get_dn(connection, entry)) {
      ldap_calls::ExplodeDn(dn);
      ldap_memfree(dn);
    }
    BerElement* position = nullptr;
    for (char* name = ldap_first_attribute(connection, entry, &position); name;
         name = ldap_next_attribute(connection, entry, position)) {
      ldap_calls::Values(connection, entry, name);
      ldap_memfree(name);
    }
    if (position) ber_free(position, 0);
  }
}

void ReadFinalResult(LDAP* connection, LDAPMessage* message) {
  int resultCode = 0;
  char* matched = nullptr;
  char* text = nullptr;
  char** referrals = nullptr;
  LDAPControl** controls = nullptr;
  if (ldap_parse_result(connection, message, &resultCode, &matched, &text, &referrals, &controls, 0) ==
      LDAP_SUCCESS) {
    ber_int_t sortResult = 0;
    char* attribute = nullptr;
    if (ldap_calls::ParseSortControl(connection, controls, &sortResult, &attribute) == LDAP_SUCCESS) {
      ldap_calls::ErrorText(sortResult);
    }
    if (attribute) ldap_memfree(attribute);
  }
  if (matched) ldap_memfree(matched);
  if (text) ldap_memfree(text);
  if (referrals) ber_memvfree(reinterpret_cast<void**>(referrals));
  if (controls) ldap_controls_free(controls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) __builtin_trap();
  LDAP* connection = nullptr;
  if (ldap_init_fd(pair[0], LDAP_PROTO_TCP, "ldap://directory.invalid", &connection) != LDAP_SUCCESS) {
    __builtin_trap();
  }
  ldap_calls::LimitReplySize(connection);
  int version = LDAP_VERSION3;
  ldap_set_option(connection, LDAP_OPT_PROTOCOL_VERSION, &version);
  // The library would chase a referral to whatever host it names, out of this process (and leaks when that
  // fails): the reply is read as far as the components' code goes.
  ldap_set_option(connection, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  int messageId = 0;
  char attributeName[] = "cn";
  char* attributes[] = {attributeName, nullptr};
  if (ldap_search_ext(connection, "o=Example", LDAP_SCOPE_SUBTREE, "(cn=*)", attributes, 0, nullptr, nullptr,
                      nullptr, 0, &messageId) == LDAP_SUCCESS) {
    // The whole reply, then the end of the stream, so that a short reply ends the reading.
    size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    for (int polls = 0; polls < 64; ++polls) {
      LDAPMessage* message = nullptr;
      int type = ldap_calls::PollResult(connection, messageId, &message);
      if (type > 0 && type != LDAP_RES_SEARCH_RESULT) ReadEntry(connection, message);
      if (type == LDAP_RES_SEARCH_RESULT) ReadFinalResult(connection, message);
      if (message) ldap_msgfree(message);
      if (type <= 0 || type == LDAP_RES_SEARCH_RESULT) break;
    }
    // The library takes a hold on the request a reply is for while it reads the reply, and keeps it when the
    // reply's operation has a length past the message's end (it returns the decoding error without letting the
    // request go); the unbind then leaves the request, its text and what it read into it, unfreed. Between reads
    // no hold is taken, so the one left is let go here (a second release of a request without one does nothing),
    // and the unbind frees the request with every other.
    if (ldapreq* request = ldap_find_request_by_msgid(connection, messageId)) {
      ldap_return_request(connection, request, 0);
      ldap_return_request(connection, request, 0);
    }
  }
  ldap_unbind_ext(connection, nullptr, nullptr);  // closes pair[0]
  ::close(pair[1]);
  return 0;
}
