#include "callcontroller/components/LdapCalls.h"

#include <strings.h>
#include <sys/time.h>

namespace ldap_calls {

bool IsTlsUrl(const std::string& host) { return host.size() > 8 && strncasecmp(host.c_str(), "ldaps://", 8) == 0; }

void LimitReplySize(LDAP* connection) {
  Sockbuf* socket = nullptr;
  if (!connection || ldap_get_option(connection, LDAP_OPT_SOCKBUF, &socket) != LDAP_OPT_SUCCESS || !socket) return;
  ber_len_t limit = kMaxReplyBytes;
  ber_sockbuf_ctrl(socket, LBER_SB_OPT_SET_MAX_INCOMING, &limit);
}

namespace {

LDAP* OpenUnlimited(const std::string& host, unsigned port) {
  LDAP* connection = nullptr;
  if (!IsTlsUrl(host)) return ldap_init(host.c_str(), static_cast<int>(port));
  std::string url = host;
  std::string rest = host.substr(8);
  std::string::size_type end = rest.find('/');
  std::string hostPart = rest.substr(0, end);
  bool hasPort = hostPart.rfind(':') != std::string::npos && hostPart.back() != ']';
  if (!hasPort && port != 0 && port != LDAP_PORT) {
    url = "ldaps://" + hostPart + ":" + std::to_string(port) + (end == std::string::npos ? "" : rest.substr(end));
  }
  if (ldap_initialize(&connection, url.c_str()) != LDAP_SUCCESS) return nullptr;
  return connection;
}

}  // namespace

LDAP* Open(const std::string& host, unsigned port) {
  LDAP* connection = OpenUnlimited(host, port);
  LimitReplySize(connection);
  return connection;
}

LDAP* OpenVersion3(const std::string& host, unsigned port) {
  LDAP* connection = Open(host, port);
  int version = LDAP_VERSION3;
  if (connection) ldap_set_option(connection, LDAP_OPT_PROTOCOL_VERSION, &version);
  return connection;
}

int PollResult(LDAP* connection, int messageId, LDAPMessage** message) {
  timeval wait{0, kResultPollMs * 1000};
  return ldap_result(connection, messageId, LDAP_MSG_ONE, &wait, message);
}

std::vector<std::string> Values(LDAP* connection, LDAPMessage* entry, const char* attribute) {
  std::vector<std::string> values;
  char** array = ldap_get_values(connection, entry, attribute);
  if (!array) return values;
  for (char** value = array; *value; ++value) values.emplace_back(*value);
  ldap_value_free(array);
  return values;
}

int ParseSortControl(LDAP* connection, LDAPControl** controls, ber_int_t* sortResult, char** attribute) {
  LDAPControl* response = ldap_control_find(LDAP_CONTROL_SORTRESPONSE, controls, nullptr);
  if (!response) return LDAP_CONTROL_NOT_FOUND;
  // The library asserts that the control has a value and reads through a null one when it is empty: a server's
  // reply without one must not end the program.
  if (!response->ldctl_value.bv_val || response->ldctl_value.bv_len == 0) return LDAP_DECODING_ERROR;
  return ldap_parse_sortresponse_control(connection, response, sortResult, attribute);
}

std::string ErrorText(int code) {
  const char* text = ldap_err2string(code);
  return text ? text : "";
}

std::vector<std::string> ExplodeDn(const std::string& dn) {
  std::vector<std::string> rdns;
  if (dn.empty()) return rdns;
  // Split and written here rather than by ldap_explode_dn: that one ends its list at an RDN it cannot write as
  // text (one of bytes that are no UTF-8) and so leaves the texts of the RDNs after it out of what
  // ldap_value_free frees.
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS || !parsed) return rdns;
  for (LDAPRDN* rdn = parsed; *rdn; ++rdn) {
    char* text = nullptr;
    if (ldap_rdn2str(*rdn, &text, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !text) break;
    rdns.emplace_back(text);
    ldap_memfree(text);
  }
  ldap_dnfree(parsed);
  return rdns;
}

}  // namespace ldap_calls
