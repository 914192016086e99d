/*
 * Keeps the latest body handed over, replacing any earlier one.
 */
#include "Platform/UI/DataResponse.h"

namespace ui {

QString DataResponse::processResponse(Request*, const QByteArray& body) {
    data_ = body;
    return QString();
}

}  // namespace ui
