// Playing PCM through the desktop's sound server with libpulse's asynchronous API.
#include "sound/sound_server.h"

#include <pulse/pulseaudio.h>
#include <signal.h>
#include <time.h>

namespace layer {
namespace {

// Bounds the wait for the context to become ready, and counts again into the deadline set once the
// stream is being connected.
constexpr pa_usec_t kConnectTimeoutUs = 3 * PA_USEC_PER_SEC;
// Beyond the sound's own length, for a server that accepted the stream but stopped answering.
constexpr pa_usec_t kPlaySlackUs = 3 * PA_USEC_PER_SEC;
// A short buffer, so that the drain reports the end close to when it is heard (servers default to seconds).
constexpr pa_usec_t kLatencyUs = 50 * PA_USEC_PER_MSEC;

// Does not fail by itself: an unsupported bit depth gives an invalid format and too many channels
// give a count of 0, both of which pa_sample_spec_valid rejects in SoundServerCanPlay.
pa_sample_spec SampleFormatOf(const WavInfo& sound) {
  pa_sample_spec sample{};
  switch (sound.bitsPerSample) {
    case 8: sample.format = PA_SAMPLE_U8; break;
    case 16: sample.format = PA_SAMPLE_S16LE; break;
    case 24: sample.format = PA_SAMPLE_S24LE; break;
    case 32: sample.format = PA_SAMPLE_S32LE; break;
    default: sample.format = PA_SAMPLE_INVALID; break;
  }
  sample.rate = sound.sampleRate;
  // The library's channel count is 8 bits wide. Without this check the cast would turn 258
  // channels into 2 and the sound would pass as stereo.
  sample.channels = sound.channels <= PA_CHANNELS_MAX ? static_cast<uint8_t>(sound.channels) : 0;
  return sample;
}

// A server dying mid-write must not kill the process: SIGPIPE is held back on this
// thread while we talk to the server, and one raised meanwhile is consumed.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the block belongs to somebody else, so the destructor must
    // leave it in place.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      // A zero timeout takes the pending signal without waiting. This has to come before the old
      // mask is restored, or the signal would be delivered at that moment.
      timespec now{0, 0};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

// One playback: a private main loop, a context and a stream, driven on the caller's thread.
class Playback {
 public:
  explicit Playback(const WavInfo& sound) : sound_(sound), sample_(SampleFormatOf(sound)) {}
  // Tears down in reverse order of creation: the stream belongs to the context, and the context
  // runs on the loop's API, so the loop goes last. Members still null after an early return from
  // Run are skipped.
  ~Playback() {
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Connects, then turns the loop until a callback sets done_. Everything after the connect call
  // happens inside callbacks: OnContextState starts the stream, OnWritable feeds it, and
  // OnDrained, a failure or OnTimeout ends it.
  bool Run() {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return false;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tindrell");
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Tindrell", props);
    pa_proplist_free(props);
    if (context_ == nullptr) return false;
    pa_context_set_state_callback(context_, &Playback::OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    Expire(kConnectTimeoutUs);
    while (!done_) {
      // Blocks until there is something to dispatch, so waiting uses no processor time; the timer
      // set by Expire guarantees a wake-up even if the server stays silent.
      if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
    }
    // Tells whether the context became ready, not whether the sound was heard to its end.
    return reached_;
  }

 private:
  // Keeps a single deadline running. The earlier timer is freed first; otherwise the connect
  // timeout would still fire and cut off a longer sound.
  void Expire(pa_usec_t fromNow) {
    if (timer_ != nullptr) pa_mainloop_get_api(loop_)->time_free(timer_);
    timer_ = pa_context_rttime_new(context_, pa_rtclock_now() + fromNow, &Playback::OnTimeout, this);
  }

  // Runs once the context is ready. Setting reached_ first means that a failure further down still
  // makes Run return true.
  void StartStream() {
    reached_ = true;
    pa_channel_map map;
    // Extending the map gives channel counts without a standard layout auxiliary positions instead
    // of failing.
    if (pa_channel_map_init_extend(&map, sample_.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
      done_ = true;
      return;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
    stream_ = pa_stream_new_with_proplist(context_, "Tindrell alert", &sample_, &map, props);
    pa_proplist_free(props);
    if (stream_ == nullptr) {
      done_ = true;
      return;
    }
    pa_stream_set_state_callback(stream_, &Playback::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &Playback::OnWritable, this);
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<uint32_t>(-1);
    // The target fill in bytes: for 44100 Hz mono 16-bit, 50 ms is 2205 frames or 4410 bytes. The
    // fields set to -1 leave the choice to the server.
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kLatencyUs, &sample_));
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      done_ = true;
      return;
    }
    // Replaces the connect deadline with one covering stream setup, the sound's length and the
    // slack: 3 + 0.15 + 3 = 6.15 seconds for the built-in tone.
    Expire(kConnectTimeoutUs + pa_bytes_to_usec(sound_.sampleBytes, &sample_) + kPlaySlackUs);
  }

  // Called whenever the server has room. With 10000 bytes of sound and room for 4410 each time, it
  // writes 4410, 4410 and 1180, and the last call also starts the drain.
  void Write(size_t allowed) {
    size_t left = sound_.sampleBytes - written_;
    size_t n = left < allowed ? left : allowed;
    if (n > 0) {
      // A null free callback makes the library copy the bytes.
      if (pa_stream_write(stream_, sound_.samples + written_, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        done_ = true;
        return;
      }
      written_ += n;
    }
    // The flag keeps a later write callback from asking for a second drain. A sound without
    // samples gets here on the first call and drains at once.
    if (written_ == sound_.sampleBytes && !draining_) {
      draining_ = true;
      pa_operation* op = pa_stream_drain(stream_, &Playback::OnDrained, this);
      if (op == nullptr) {
        done_ = true;
        return;
      }
      // Gives up only our reference; the drain carries on and still calls OnDrained.
      pa_operation_unref(op);
    }
  }

  static void OnContextState(pa_context* context, void* self) {
    auto* playback = static_cast<Playback*>(self);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY: playback->StartStream(); break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: playback->done_ = true; break;
      default: break;
    }
  }
  static void OnStreamState(pa_stream* stream, void* self) {
    pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) static_cast<Playback*>(self)->done_ = true;
  }
  static void OnWritable(pa_stream*, size_t allowed, void* self) { static_cast<Playback*>(self)->Write(allowed); }
  // The drain's success value is ignored: either way there is nothing left to wait for.
  static void OnDrained(pa_stream*, int, void* self) { static_cast<Playback*>(self)->done_ = true; }
  static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* playback = static_cast<Playback*>(self);
    playback->timer_ = nullptr;
    playback->done_ = true;
  }

  // Held by reference, so the WavInfo and the samples it points to must outlive the playback.
  const WavInfo& sound_;
  pa_sample_spec sample_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* timer_ = nullptr;
  size_t written_ = 0;
  bool draining_ = false;
  bool reached_ = false;
  bool done_ = false;
};

}  // namespace

bool SoundServerCanPlay(const WavInfo& sound) {
  pa_sample_spec sample = SampleFormatOf(sound);
  return pa_sample_spec_valid(&sample) != 0;
}

bool PlayThroughSoundServer(const WavInfo& sound) {
  if (!SoundServerCanPlay(sound)) return false;
  // Declared before playback so that it is destroyed after it: the disconnects in Playback's
  // destructor then still run with SIGPIPE blocked.
  SigpipeBlock block;
  Playback playback(sound);
  return playback.Run();
}

}  // namespace layer
