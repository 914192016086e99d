/*
 * Each call looks at the environment afresh, and a variable set to empty text counts as unset, so
 * the built-in address is used; the key has no override.
 */
#include "BuildSettings.h"

namespace BuildSettings {

namespace {
QString settingOr(const char* variable, const char* built) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(built) : value;
}
}  // namespace

QString liveStreamAddress() {
    return settingOr("VELMORA_STREAM_URL", VELMORA_STREAM_URL_DEFAULT);
}

QString webApplicationBase() {
    return settingOr("VELMORA_WEBAPP_URL", VELMORA_WEBAPP_URL_DEFAULT);
}

QString applicationKey() {
    return QString::fromUtf8(VELMORA_APPLICATION_KEY_DEFAULT);
}

}  // namespace BuildSettings
