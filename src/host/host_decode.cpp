/*
 * Turns a scan of MPEG audio into a list of frames, runs them through a table of decoder calls and
 * hands widened, trimmed samples to a sink. plan_decode settles rate, channels, trim and expected
 * length; decode needs that plan with the same input bytes, because the plan holds offsets, not
 * data. Both decode modes end in one delivery step that takes the planned frames in order and puts
 * silence in place of a failed one, so trim positions stay valid.
 */
#include "host_decode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zeb::host {

const decoder_api& library_api() {
    static constexpr decoder_api api{mp3_create, mp3_destroy, mp3_decode, mp3_flush};
    return api;
}

// The first frame fixes the output rate. An empty scan returns the default plan, which decode
// answers with ok before it creates a decoder.
decode_plan plan_decode(const stream_scan& s, const decode_options& o) {
    decode_plan plan;
    if (s.frames.empty()) return plan;
    const int rate = s.frames[0].header.sample_rate;
    plan.sample_rate = rate;
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const frame_ref& f = s.frames[i];
        if (f.header.sample_rate != rate) {
            if (!o.skip_other_rates) {
                plan.stops_at_rate_change = true;
                // The whole remainder counts as dropped, even frames that return to the first
                // rate: with 10 frames and a change at index 6, that is 4.
                plan.frames_dropped = s.frames.size() - i;
                break;
            }
            ++plan.frames_dropped;
            continue;
        }
        plan.frames.push_back(f);
        plan.channels = std::max(plan.channels, f.header.channels);
    }
    if (o.gapless) plan.trim = gapless_trim(s);
    int64_t total = 0;
    for (const frame_ref& f : plan.frames) total += f.header.samples_per_frame;
    // The window is clipped to what the frames hold. With skip 1105 and length 30011, 28 frames of
    // 1152 give 32256 samples, so end is 31116 and 30011 remain; 27 frames give 31104, so 29999
    // remain. A skip beyond the end yields 0, not a negative count.
    int64_t end = total;
    if (plan.trim.length) end = std::min(end, plan.trim.skip + *plan.trim.length);
    plan.samples = std::max<int64_t>(0, end - plan.trim.skip);
    return plan;
}

namespace {

// Widens, trims and delivers decoded frames; silence stands in for failed ones.
class frame_output {
public:
    frame_output(const decode_plan& plan, const pcm_sink& sink, decode_stats& stats)
        : plan_(plan), sink_(sink), stats_(stats), trim_(plan.trim) {
        // Room for one frame of 1152 samples per channel. It is reused, so the samples a sink
        // receives are overwritten by the next frame.
        wide_.resize(static_cast<size_t>(1152 * plan.channels));
    }

    bool frame(const double* pcm, int samples, int channels) {
        const int out_ch = plan_.channels;
        const size_t n = static_cast<size_t>(samples);
        if (pcm == nullptr) {
            std::fill(wide_.begin(), wide_.begin() + static_cast<std::ptrdiff_t>(n * out_ch), 0.0);
        } else if (channels == out_ch) {
            std::memcpy(wide_.data(), pcm, n * static_cast<size_t>(out_ch) * sizeof(double));
        } else {
            // A mono frame in a stereo stream goes to both channels.
            for (size_t i = 0; i < n; ++i) {
                for (int c = 0; c < out_ch; ++c) wide_[i * out_ch + c] = pcm[i];
            }
        }
        size_t first = 0;
        // Silent frames pass through the trimmer too, which keeps the window aligned with stream
        // time. A frame that is cut entirely never reaches the sink, and that is no failure.
        const size_t keep = trim_.keep(n, first);
        if (keep == 0) return true;
        stats_.samples += static_cast<int64_t>(keep);
        return sink_(wide_.data() + first * static_cast<size_t>(out_ch), keep);
    }

private:
    const decode_plan& plan_;
    const pcm_sink& sink_;
    decode_stats& stats_;
    trimmer trim_;
    std::vector<double> wide_;
};

// Owns the decoder, so every return from decode releases it. Copying is deleted because two
// handles would destroy the same pointer.
struct decoder_handle {
    decoder_handle(const decoder_api& a, int mode) : api(a), d(a.create(mode)) {}
    ~decoder_handle() { api.destroy(d); }
    decoder_handle(const decoder_handle&) = delete;
    decoder_handle& operator=(const decoder_handle&) = delete;
    const decoder_api& api;
    mp3_decoder* d;
};

}  // namespace

decode_status decode(const uint8_t* p, const decode_plan& plan, const decode_options& o,
                     const pcm_sink& sink, decode_stats& stats, const progress_fn& progress) {
    stats = {};
    stats.channels = plan.channels;
    stats.sample_rate = plan.sample_rate;
    stats.frames = plan.frames.size();
    stats.frames_dropped = plan.frames_dropped;
    if (plan.frames.empty()) return decode_status::ok;

    const decoder_api& api = o.api ? *o.api : library_api();
    decoder_handle dec(api, o.mode == decode_mode::frame ? 1 : 0);
    if (dec.d == nullptr) return decode_status::no_decoder;
    frame_output out(plan, sink, stats);
    std::vector<double> pcm(max_frame_output_bytes / 8);
    const size_t n = plan.frames.size();
    size_t total_bytes = 0;
    for (const frame_ref& f : plan.frames) total_bytes += static_cast<size_t>(f.header.frame_length);
    size_t done_bytes = 0;

    // A frame counts as decoded only if its output size is exactly what its header predicts;
    // otherwise silence of the header's length goes out. Bytes count as done either way. For 130
    // frames, progress is reported at indices 0, 64, 128 and 129.
    auto deliver = [&](size_t i, const double* samples, int32_t out_used) -> bool {
        const mpeg_header& h = plan.frames[i].header;
        done_bytes += static_cast<size_t>(h.frame_length);
        if (progress && (i % 64 == 0 || i + 1 == n)) progress(done_bytes, total_bytes);
        if (samples != nullptr && out_used == output_bytes(h)) {
            return out.frame(samples, h.samples_per_frame, h.channels);
        }
        ++stats.frames_failed;
        return out.frame(nullptr, h.samples_per_frame, h.channels);
    };

    if (o.mode == decode_mode::frame) {
        // One call per frame, the span exactly the frame's bytes.
        for (size_t i = 0; i < n; ++i) {
            const frame_ref& f = plan.frames[i];
            mp3_buffers io{};
            io.in_data = p + f.offset;
            io.in_size = f.header.frame_length;
            io.out_data = pcm.data();
            io.out_size = max_frame_output_bytes;
            const int rc = api.decode(dec.d, &io);
            if (!deliver(i, rc >= 0 ? pcm.data() : nullptr, io.out_used)) return decode_status::sink_failed;
        }
        return decode_status::ok;
    }

    // Stream mode: the frames back to back, foreign bytes and tags left out, then
    // the end-of-stream margin, which confirms even a stream of one frame.
    std::vector<uint8_t> clean;
    std::vector<size_t> ends;  // end of frame i in clean
    clean.reserve(total_bytes + MP3_END_MARGIN_SIZE);
    for (const frame_ref& f : plan.frames) {
        clean.insert(clean.end(), p + f.offset, p + f.offset + f.header.frame_length);
        ends.push_back(clean.size());
    }
    static constexpr uint8_t margin[MP3_END_MARGIN_SIZE] = MP3_END_MARGIN;
    clean.insert(clean.end(), margin, margin + sizeof margin);

    size_t pos = 0;
    size_t i = 0;
    while (i < n) {
        // Room for exactly the next frame: each call then decodes at most one
        // frame successfully, so its channel count is known.
        mp3_buffers io{};
        io.in_data = clean.data() + pos;
        io.in_size = static_cast<int32_t>(std::min<size_t>(clean.size() - pos, 1u << 20));
        io.out_data = pcm.data();
        io.out_size = output_bytes(plan.frames[i].header);
        api.decode(dec.d, &io);
        pos += static_cast<size_t>(io.in_used);
        // Finds the first frame whose end lies beyond pos. With ends 417, 835 and 1253, i at 0 and
        // pos at 835, j becomes 2: frame 0 goes out as silence and frame 1 takes the output.
        size_t j = i;
        while (j < n && ends[j] <= pos) ++j;
        if (j == i) {
            if (io.in_used > 0) continue;  // bytes skipped inside a frame: keep going
            // No progress at all (rc 1 at the end, or no room): give the frame up
            // and resynchronise after it.
            if (!deliver(i, nullptr, 0)) return decode_status::sink_failed;
            // The next call starts at the following frame's first byte, not where the decoder
            // stopped, so its synchronisation and bit reservoir must not carry over.
            api.flush(dec.d);
            pos = std::max(pos, ends[i]);
            ++i;
            continue;
        }
        // Frames i..j-1 were consumed; only the last can have produced output.
        for (size_t k = i; k + 1 < j; ++k) {
            if (!deliver(k, nullptr, 0)) return decode_status::sink_failed;
        }
        if (!deliver(j - 1, io.out_used > 0 ? pcm.data() : nullptr, io.out_used)) {
            return decode_status::sink_failed;
        }
        i = j;
    }
    return decode_status::ok;
}

}  // namespace zeb::host
