#pragma once
// Addresses that come from a feed, made fit to request the way the handheld
// toolkit's percent-escaping of a whole address does: the text is taken as
// UTF-8, and every byte that may not stand in an address as it is (a blank,
// a control character, a non-ASCII byte, and " < > \ ^ ` { | } [ ]) becomes
// %XX. The address's own characters (: / ? & = # % + ; @ and the like) are
// kept, so a query or an escape already in the address stays as it was.
// Any thread; no shared state.

#include <QString>

namespace ui {

QString addingPercentEscapes(const QString& address);

}  // namespace ui
