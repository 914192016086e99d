// Engine state and status notifications. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

#include "Platform/RunLoop/RunLoop.h"

AudioStreamEngine::AudioStreamEngine() : mainRunLoop(platform::RunLoop::main()) {}

std::shared_ptr<AudioStreamEngine> AudioStreamEngine::create() {
    return std::shared_ptr<AudioStreamEngine>(new AudioStreamEngine());
}

AudioStreamEngine::~AudioStreamEngine() { shutdown(); }

void AudioStreamEngine::shutdown() {
    shuttingDown = true;
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
    backgroundThreads.joinAll();
}

int AudioStreamEngine::getStreamStatus() const { return pausePlaying ? Paused : streamStatus.load(); }
void AudioStreamEngine::setStreamStatus(unsigned s) { streamStatus = s == 4 ? 3 : int(s); }
void AudioStreamEngine::notifyDelegate(const char*) {}
void AudioStreamEngine::callDelegate(void (AudioStreamEngineDelegate::*fn)()) {
    if (auto current = delegate_.get()) ((*current).*fn)();
}
void AudioStreamEngine::setDelegate(std::shared_ptr<AudioStreamEngineDelegate> d) { delegate_.set(std::move(d)); }
std::shared_ptr<AudioStreamEngineDelegate> AudioStreamEngine::delegate() const { return delegate_.get(); }
std::int64_t AudioStreamEngine::nowSeconds() const {
    return secondsClock ? secondsClock() : std::int64_t(std::time(nullptr));
}
