#pragma once
// Addresses written by a server ("http://host/galleries/noche blanca/1.jpg")
// made fit for a request, the way a handheld string's percent escaping does
// it: every character that may not stand in an address (a blank, a
// non-ASCII letter as its UTF-8 bytes, '%', '"', '<', '>', '\\', '^', '`',
// '{', '|', '}', '[', ']', control characters) is written as %XX, while the
// characters that give an address its shape (letters, digits and
// "-_.!~*'();/?:@&=+$,#") are kept. An address that is already escaped is
// escaped again ("%20" becomes "%2520"), as the handheld does. Any thread.

#include <QString>

namespace ui {

QString stringByAddingPercentEscapes(const QString& text);

}  // namespace ui
