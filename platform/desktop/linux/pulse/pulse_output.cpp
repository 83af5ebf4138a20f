// SPDX-License-Identifier: GPL-3.0-or-later
// PulseAudio playback. Every libpulse call runs on the threaded main loop's own thread: the main
// thread only puts requests in an inbox and wakes the loop through an eventfd, so it never takes
// the loop's lock and never waits for the server. Ends go back as queued calls on the
// application object.
#include "desktop/linux/pulse/pulse_output.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "foundation/log.h"

namespace {

// An alert that could not start within this time is stale: it is dropped, not played late.
constexpr pa_usec_t kConnectionWait = 1 * PA_USEC_PER_SEC;
// A stream that has not drained this long after the sound's own length is given up.
constexpr pa_usec_t kDrainGrace = 5 * PA_USEC_PER_SEC;

void onMainThread(std::function<void()> call) {
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
  }
}

std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct PulseSoundOutput::Impl {
  struct Request {
    std::shared_ptr<NSSound> sound;
    std::function<void()> finished;
  };

  struct Play {
    Impl* owner = nullptr;
    Request request;
    pa_stream* stream = nullptr;
    pa_time_event* timer = nullptr;
    pa_operation* drain = nullptr;
    std::size_t written = 0;  // bytes

    const float* samples() const { return request.sound->data().samples.data(); }
    std::size_t bytes() const { return request.sound->data().samples.size() * sizeof(float); }
  };

  std::string server;
  std::string applicationName;
  pa_threaded_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  int wakeFd = -1;
  pa_io_event* wakeEvent = nullptr;

  std::mutex inboxMutex;
  std::vector<Request> inbox;
  bool closed = false;  // under inboxMutex: the loop no longer takes requests

  // Owned by the loop thread.
  pa_context* context = nullptr;
  bool failureLogged = false;
  std::list<std::unique_ptr<Play>> plays;  // waiting for the connection, or streaming

  bool start();
  void shutDown();

  // Loop thread.
  void takeInbox();
  void accept(Request request);
  void connect();
  void contextChanged(pa_context* c);
  void contextGone(pa_context* c, bool failed);
  void armTimer(Play* play, pa_usec_t after);
  void startStream(Play* play);
  void streamChanged(Play* play);
  void writeMore(Play* play, std::size_t requested);
  void drained(Play* play);
  void finish(Play* play);
  void release(Play* play);
  void finishAll();
};

bool PulseSoundOutput::Impl::start() {
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    platformLog(std::string("Sound: cannot create the sound thread's wake-up: ") +
                std::strerror(errno));
    return false;
  }
  loop = pa_threaded_mainloop_new();
  if (!loop) {
    platformLog("Sound: cannot create the sound thread's main loop");
    return false;
  }
  api = pa_threaded_mainloop_get_api(loop);
  wakeEvent = api->io_new(
      api, wakeFd, PA_IO_EVENT_INPUT,
      [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
        static_cast<Impl*>(self)->takeInbox();
      },
      this);
  pa_threaded_mainloop_set_name(loop, "sound");
  if (!wakeEvent || pa_threaded_mainloop_start(loop) < 0) {
    platformLog("Sound: cannot start the sound thread");
    if (wakeEvent) api->io_free(wakeEvent);
    wakeEvent = nullptr;
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
    return false;
  }
  // An empty wake-up connects at once, so that the first alert need not wait for the
  // connection; finding the server may itself take time, so it is done on the loop's thread.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  return true;
}

void PulseSoundOutput::Impl::shutDown() {
  std::vector<Request> unplayed;
  {
    std::lock_guard<std::mutex> lock(inboxMutex);
    closed = true;
    unplayed.swap(inbox);
  }
  std::vector<std::function<void()>> ends;
  if (loop) {
    pa_threaded_mainloop_lock(loop);
    for (auto& play : plays) {
      release(play.get());
      ends.push_back(std::move(play->request.finished));
    }
    plays.clear();
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    if (wakeEvent) api->io_free(wakeEvent);
    wakeEvent = nullptr;
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
  if (wakeFd >= 0) ::close(wakeFd);
  wakeFd = -1;
  for (auto& request : unplayed) ends.push_back(std::move(request.finished));
  for (auto& end : ends) {
    if (end) end();
  }
}

void PulseSoundOutput::Impl::takeInbox() {
  uint64_t count = 0;
  while (::read(wakeFd, &count, sizeof count) > 0) {
  }
  std::vector<Request> requests;
  {
    std::lock_guard<std::mutex> lock(inboxMutex);
    requests.swap(inbox);
  }
  if (requests.empty() && !context) connect();
  for (auto& request : requests) accept(std::move(request));
}

void PulseSoundOutput::Impl::accept(Request request) {
  auto owned = std::make_unique<Play>();
  Play* play = owned.get();
  play->owner = this;
  play->request = std::move(request);
  plays.push_back(std::move(owned));
  if (!play->request.sound || play->bytes() == 0) {
    finish(play);
    return;
  }
  if (context && pa_context_get_state(context) == PA_CONTEXT_READY) {
    startStream(play);
    return;
  }
  if (!context) connect();
  if (!context) {  // the connection failed at once, and took the waiting plays with it
    return;
  }
  armTimer(play, kConnectionWait);
}

void PulseSoundOutput::Impl::connect() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, applicationName.c_str());
  pa_context* c = pa_context_new_with_proplist(api, applicationName.c_str(), props);
  pa_proplist_free(props);
  if (!c) {
    finishAll();
    return;
  }
  context = c;
  pa_context_set_state_callback(
      c, [](pa_context* ctx, void* self) { static_cast<Impl*>(self)->contextChanged(ctx); }, this);
  if (pa_context_connect(c, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0 &&
      context == c) {
    contextGone(c, true);
  }
}

void PulseSoundOutput::Impl::contextChanged(pa_context* c) {
  if (c != context) return;
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
      failureLogged = false;
      std::vector<Play*> waiting;
      for (auto& play : plays) {
        if (!play->stream) waiting.push_back(play.get());
      }
      for (Play* play : waiting) startStream(play);
      break;
    }
    case PA_CONTEXT_FAILED:
      contextGone(c, true);
      break;
    case PA_CONTEXT_TERMINATED:
      contextGone(c, false);
      break;
    default:
      break;
  }
}

void PulseSoundOutput::Impl::contextGone(pa_context* c, bool failed) {
  if (failed && !failureLogged) {
    failureLogged = true;
    std::string reason = pa_strerror(pa_context_errno(c));
    onMainThread([reason] {
      platformLog("Sound: no connection to the sound server (" + reason +
                  "); alerts are not played until it is back");
    });
  }
  pa_context_set_state_callback(c, nullptr, nullptr);
  context = nullptr;
  // The next alert connects afresh: the server may have come back or been started since.
  finishAll();
  pa_context_unref(c);
}

void PulseSoundOutput::Impl::armTimer(Play* play, pa_usec_t after) {
  pa_usec_t at = pa_rtclock_now() + after;
  if (play->timer) {
    pa_context_rttime_restart(context, play->timer, at);
    return;
  }
  play->timer = pa_context_rttime_new(
      context, at,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* p) {
        auto* self = static_cast<Play*>(p);
        self->owner->finish(self);
      },
      play);
}

void PulseSoundOutput::Impl::startStream(Play* play) {
  const SoundData& data = play->request.sound->data();
  if (data.channels <= 0 || data.channels > static_cast<int>(PA_CHANNELS_MAX) ||
      data.sampleRate <= 0) {
    finish(play);
    return;
  }
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(data.sampleRate),
                        static_cast<uint8_t>(data.channels)};
  if (!pa_sample_spec_valid(&format)) {
    finish(play);
    return;
  }
  pa_channel_map map;
  pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
  std::string name = fileName(play->request.sound->path());
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, name.c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_FILENAME, play->request.sound->path().c_str());
  play->stream = pa_stream_new_with_proplist(context, name.c_str(), &format, &map, props);
  pa_proplist_free(props);
  if (!play->stream) {
    finish(play);
    return;
  }
  // Until the stream is ready the alert is still waiting to start, and goes stale the same way.
  if (!play->timer) armTimer(play, kConnectionWait);
  pa_stream_set_state_callback(
      play->stream,
      [](pa_stream*, void* p) {
        auto* self = static_cast<Play*>(p);
        self->owner->streamChanged(self);
      },
      play);
  pa_stream_set_write_callback(
      play->stream,
      [](pa_stream*, std::size_t requested, void* p) {
        auto* self = static_cast<Play*>(p);
        self->owner->writeMore(self, requested);
      },
      play);
  if (pa_stream_connect_playback(play->stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr,
                                 nullptr) < 0) {
    finish(play);
  }
}

void PulseSoundOutput::Impl::streamChanged(Play* play) {
  switch (pa_stream_get_state(play->stream)) {
    case PA_STREAM_READY: {
      // From here on only a server that stops answering ends the playback early.
      auto length = static_cast<pa_usec_t>(play->request.sound->data().seconds() * PA_USEC_PER_SEC);
      armTimer(play, length + kDrainGrace);
      break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      finish(play);
      break;
    default:
      break;
  }
}

// The server asks for as much as its buffer holds (two seconds unless told otherwise), so an
// alert goes out whole in the first request; a long sound follows in the later ones. Draining
// starts only once everything is written, and the stream is disconnected only when the drain
// completes: stopping it earlier cuts the tail.
void PulseSoundOutput::Impl::writeMore(Play* play, std::size_t requested) {
  if (play->drain) return;
  std::size_t left = play->bytes() - play->written;
  std::size_t n = std::min(left, requested);
  if (n > 0) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(play->samples());
    if (pa_stream_write(play->stream, bytes + play->written, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      finish(play);
      return;
    }
    play->written += n;
  }
  if (play->written < play->bytes()) return;
  play->drain = pa_stream_drain(
      play->stream,
      [](pa_stream*, int, void* p) {
        auto* self = static_cast<Play*>(p);
        self->owner->drained(self);
      },
      play);
  if (!play->drain) finish(play);
}

void PulseSoundOutput::Impl::drained(Play* play) {
  // The operation is complete; it must not be cancelled from inside its own callback.
  pa_operation_unref(play->drain);
  play->drain = nullptr;
  finish(play);
}

// Detaches a play from libpulse: no callback of its stream, drain or timer runs after this.
void PulseSoundOutput::Impl::release(Play* play) {
  if (play->timer) api->time_free(play->timer);
  play->timer = nullptr;
  if (play->drain) {
    pa_operation_cancel(play->drain);
    pa_operation_unref(play->drain);
    play->drain = nullptr;
  }
  if (play->stream) {
    pa_stream_set_state_callback(play->stream, nullptr, nullptr);
    pa_stream_set_write_callback(play->stream, nullptr, nullptr);
    if (pa_stream_get_state(play->stream) == PA_STREAM_READY) pa_stream_disconnect(play->stream);
    pa_stream_unref(play->stream);
    play->stream = nullptr;
  }
}

void PulseSoundOutput::Impl::finish(Play* play) {
  release(play);
  // The sound is released on the main thread, after its finished call.
  onMainThread([request = std::move(play->request)]() {
    if (request.finished) request.finished();
  });
  plays.remove_if([play](const std::unique_ptr<Play>& p) { return p.get() == play; });
}

void PulseSoundOutput::Impl::finishAll() {
  std::vector<Play*> all;
  for (auto& play : plays) all.push_back(play.get());
  for (Play* play : all) finish(play);
}

PulseSoundOutput::PulseSoundOutput(std::string server) : impl_(std::make_unique<Impl>()) {
  impl_->server = std::move(server);
  QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
  impl_->applicationName = name.isEmpty() ? std::string("deskcraft") : name.toStdString();
  if (!impl_->start()) {
    std::lock_guard<std::mutex> lock(impl_->inboxMutex);
    impl_->closed = true;
  }
}

PulseSoundOutput::~PulseSoundOutput() { impl_->shutDown(); }

void PulseSoundOutput::play(const std::shared_ptr<NSSound>& sound, std::function<void()> finished) {
  {
    std::lock_guard<std::mutex> lock(impl_->inboxMutex);
    if (!impl_->closed) {
      impl_->inbox.push_back(Impl::Request{sound, std::move(finished)});
      uint64_t one = 1;
      // Cannot block (non-blocking eventfd); a full counter still wakes the loop.
      [[maybe_unused]] ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
      return;
    }
  }
  onMainThread(std::move(finished));
}

namespace {

void releasePulseOutput() {
  if (dynamic_cast<PulseSoundOutput*>(NSSound::output().get())) NSSound::setOutput(nullptr);
}

}  // namespace

std::shared_ptr<SoundOutput> makeUserPulseSoundOutput() {
  // The output's thread posts to the application object, so it has to stop first.
  qRemovePostRoutine(releasePulseOutput);
  qAddPostRoutine(releasePulseOutput);
  return std::make_shared<PulseSoundOutput>();
}
