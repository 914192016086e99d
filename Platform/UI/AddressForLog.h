#pragma once
// Addresses as they may appear in a log line. A web session identifier in an
// address is a credential: anyone holding it speaks as the user. Every log
// line of the network layer that shows an address shows it through here.

#include <QString>

namespace ui {

// The address with the value of every "jsessionid" parameter (a query
// parameter "?jsessionid=" / "&jsessionid=", or a path parameter
// ";jsessionid=", in any letter case) replaced by "***". A query value runs
// to the next '&' or '#'; a path parameter's value also ends at '?', '/'
// or ';'. Everything else is kept as it stands.
QString addressForLog(const QString& address);

}  // namespace ui
