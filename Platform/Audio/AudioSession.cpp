// (Placeholder until built.)
#include "Platform/Audio/AudioSession.h"

namespace platform::audio {
namespace {
class StubSession final : public AudioSession {
public:
    void initialize(InterruptionListener) override {}
    void clearInterruptionListener() override {}
    void setCategory(AudioSessionCategory c) override { category_ = c; }
    AudioSessionCategory category() const override { return category_; }
    void setActive(bool a) override { active_ = a; }
    bool isActive() const override { return active_; }
    ListenerId addRouteChangeListener(RouteChangeListener) override { return 1; }
    void removeRouteChangeListener(ListenerId) override {}
    std::optional<std::string> currentRoute() const override { return std::nullopt; }
    void injectInterruption(std::uint32_t) override {}
    void injectRouteChange(std::optional<std::string>, std::optional<std::string>) override {}
private:
    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbientSound;
    bool active_ = false;
};
}  // namespace
AudioSession& AudioSession::shared() { static StubSession session; return session; }
}  // namespace platform::audio
