#include "pulse_latency.hpp"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "schedule.hpp"

namespace video {

namespace {

// Often enough to follow a sink whose latency the server moves (a new sink drains what it took at
// its start latency, a second or two, as fast as it plays), seldom enough to cost nothing; the
// mean of a few reports evens out the saw of a sink's latency within its render step.
constexpr pa_usec_t kAskEvery = 25 * 1000;
constexpr std::size_t kReports = 4;

}  // namespace

struct PulseLatency::Link {
    std::string stream;
    std::string process = std::to_string(getpid());
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* timer = nullptr;
    mutable std::mutex mutex;
    ReportedLatency reports{kReports};

    ~Link() {
        if (loop != nullptr) pa_threaded_mainloop_stop(loop);
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop != nullptr) pa_threaded_mainloop_free(loop);
    }

    // Loop thread from here on.
    static void on_state(pa_context* context, void* self) {
        Link& link = *static_cast<Link*>(self);
        if (pa_context_get_state(context) != PA_CONTEXT_READY || link.timer != nullptr) return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(link.loop);
        link.timer = api->time_new(api, nullptr, &Link::on_timer, self);
        ask_later(link);
    }

    static void ask_later(Link& link) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(link.loop);
        timeval when;
        api->time_restart(link.timer, pa_timeval_add(pa_gettimeofday(&when), kAskEvery));
    }

    static void on_timer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        Link& link = *static_cast<Link*>(self);
        if (pa_operation* asked =
                pa_context_get_sink_input_info_list(link.context, &Link::on_input, self))
            pa_operation_unref(asked);
        ask_later(link);
    }

    static void on_input(pa_context*, const pa_sink_input_info* input, int last, void* self) {
        Link& link = *static_cast<Link*>(self);
        if (last != 0 || input == nullptr) return;
        const char* name = pa_proplist_gets(input->proplist, PA_PROP_MEDIA_NAME);
        const char* process = pa_proplist_gets(input->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (name == nullptr || process == nullptr || link.stream != name || link.process != process)
            return;
        std::lock_guard<std::mutex> lock(link.mutex);
        link.reports.add(static_cast<double>(input->buffer_usec + input->sink_usec) / 1e6);
    }
};

std::unique_ptr<PulseLatency> PulseLatency::follow(const std::string& stream) {
    auto link = std::make_unique<Link>();
    link->stream = stream;
    link->loop = pa_threaded_mainloop_new();
    if (link->loop == nullptr) return nullptr;
    link->context =
        pa_context_new(pa_threaded_mainloop_get_api(link->loop), "korvane sound latency");
    if (link->context == nullptr) return nullptr;
    pa_context_set_state_callback(link->context, &Link::on_state, link.get());
    // The server comes from the same environment and files SDL's driver reads; none is started.
    if (pa_context_connect(link->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    if (pa_threaded_mainloop_start(link->loop) < 0) return nullptr;
    return std::unique_ptr<PulseLatency>(new PulseLatency(std::move(link)));
}

PulseLatency::PulseLatency(std::unique_ptr<Link> link) : link_(std::move(link)) {}

PulseLatency::~PulseLatency() = default;

std::optional<double> PulseLatency::seconds() const {
    std::lock_guard<std::mutex> lock(link_->mutex);
    return link_->reports.mean();
}

}  // namespace video
