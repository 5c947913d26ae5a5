// Directory and call-log queries from the suite's programs: the request keys, the statement run on the
// addressed database under its guard, and the result sent back in pages of at most two rows.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "callcontroller/agents/Databases.h"
#include "callcontroller/agents/PayloadText.h"
#include "callcontroller/agents/QueryKeys.h"

// No request gets more rows than this; a larger result is cut there (the suite's programs ask for ~150).
constexpr size_t kMaxRowsPerRequest = 1000;
// The largest page: a bigger PageSize is served in pages of this many rows.
constexpr int kMaxPageSize = 2;
// MaxDirResults or MaxLogResults of 0 or less counts as this.
constexpr int kDefaultMaxResults = 100;
// The longest reply text one hub frame carries whatever the names of its sender and target: the frame's 65535
// bytes less its fixed fields, two agent records of the longest names and the text's terminating zero.
constexpr size_t kMaxReplyText = 65535 - 12 - 2 * (256 + 256 + 2) - 2 - 2 - 1;

// The columns the contact update may set: never ID or LoginName.
const std::vector<std::string>& ContactUpdateColumns();

// The handlers of DirQuery and LogQuery. maxResults is MaxDirResults or MaxLogResults of the settings.
void ProcessDirQuery(TDatabases& databases, int maxDirResults, const TReplySender& send, const std::string& requester,
                     const TStringList& request);
void DirGetQueryResult(TDatabases& databases, int maxDirResults, const TReplySender& send,
                       const std::string& requester, const std::string& id, const std::string& dirType,
                       const std::string& fields, const std::string& separator, int pageSize,
                       const std::string& query);
void ProcessLogQuery(TDatabases& databases, int maxLogResults, const TReplySender& send, const std::string& requester,
                     const TStringList& request);
void LogGetQueryResult(TDatabases& databases, int maxLogResults, const TReplySender& send,
                       const std::string& requester, const std::string& id, const std::string& query,
                       const std::string& separator, const std::string& fields, int pageSize);
