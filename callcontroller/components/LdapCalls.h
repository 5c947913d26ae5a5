// The LDAP client library calls that the directory components share: opening a connection (plain, or TLS for an
// "ldaps://" host), polling for one result, values of an attribute, the server's sort response.
#pragma once

#define LDAP_DEPRECATED 1
#include <ldap.h>

#include <string>
#include <vector>

namespace ldap_calls {

// How long one poll for a search result waits, so a stop request is seen within it without spinning.
constexpr int kResultPollMs = 100;

// A host given as an "ldaps://name[:port]" URL is opened with TLS (the server's certificate is checked as the
// library's configuration says); its port is the URL's, else `port` unless that is the plain default 389 or 0,
// which give the TLS default. Any other host text is opened as a plain connection on `port`. Null on failure;
// like the library's own open, nothing is sent before the first operation.
LDAP* Open(const std::string& host, unsigned port);
bool IsTlsUrl(const std::string& host);
// The largest reply message taken from a server: the library would otherwise allocate whatever length a
// message's header claims, up to gigabytes, before it reads the message.
constexpr ber_len_t kMaxReplyBytes = 16 * 1024 * 1024;
// Holds the connection's replies to kMaxReplyBytes; Open does it for every connection it makes.
void LimitReplySize(LDAP* connection);
// Open, asking for protocol version 3: the library's default, version 2, is refused by current servers.
LDAP* OpenVersion3(const std::string& host, unsigned port);

// One message of the search, waiting at most kResultPollMs: -1 error, 0 nothing yet, else the message type.
int PollResult(LDAP* connection, int messageId, LDAPMessage** message);

// The values of an attribute of an entry, as texts; empty when it has none.
std::vector<std::string> Values(LDAP* connection, LDAPMessage* entry, const char* attribute);

// Finds the sort response among the server controls and parses it: 0 when parsed, LDAP_DECODING_ERROR for a
// response that has no value, an empty one or one that is not a sort result.
int ParseSortControl(LDAP* connection, LDAPControl** controls, ber_int_t* sortResult, char** attribute);

// The library's text of a result code.
std::string ErrorText(int code);

// The RDNs of a DN with their types ("ou=Sales", "o=Example", ...); empty when it cannot be split, and only those
// before the first that cannot be written as text.
std::vector<std::string> ExplodeDn(const std::string& dn);

}  // namespace ldap_calls
