// SPDX-License-Identifier: MIT
// The exported calls. Nothing thrown inside (only an allocation can) leaves
// them: every failure becomes an error code.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "reader.h"
#include "reader_convert.h"
#include "reader_struct.h"

using zeb::reader::fill_pending;
using zeb::reader::struct_in;
using zeb::reader::struct_out;
using zeb::reader::fill_result;
using zeb::reader::reader_state;

// Also runs from open_source() on a reader whose opening failed part-way, when dec, cur or nxt may
// still be null.
mp3_reader::~mp3_reader() {
    mp3_destroy(dec);
    delete cur;
    delete nxt;
}

namespace {

// A caller that does not want the code passes NULL for error, so every open call reports through
// here.
void set_error(int* error, int code) {
    if (error != nullptr) *error = code;
}

bool flag(int v) { return v == 0 || v == 1; }

// The caller's options (NULL: the defaults) into opt; false when they are
// refused, as is every value outside an option's set (no value is taken as
// another).
bool take_options(const mp3_reader_options* options, mp3_reader_options& opt) {
    opt = mp3_reader_options{};
    opt.struct_size = sizeof opt;
    // The checks look at the copy in opt, not at the caller's struct. A scan of 2 or a channels of
    // 3 is refused, not rounded to a nearby value.
    return struct_in(options, opt) == 0 && opt.reserved == 0 && opt.reserved2 == 0 && flag(opt.keep_all) &&
           flag(opt.scan) && flag(opt.skip_rate_change) && flag(opt.single_frame) && opt.channels >= 0 &&
           opt.channels <= 2 && opt.crc >= MP3_READER_CRC_IGNORE && opt.crc <= MP3_READER_CRC_REJECT;
}

// Builds a reader on s in steps, each run only while rc is still 0: input, frame buffers and
// index, stream, decoder. A failure at one of them ends in a single place, which deletes the
// half-built reader and reports rc.
mp3_reader* open_source(zeb::reader::source s, const mp3_reader_options& opt, int* error) {
    // Declared outside the try so that the clean-up below can still reach the reader after an
    // exception.
    mp3_reader* r = nullptr;
    int rc = 0;
    try {
        r = new (std::nothrow) mp3_reader;
        if (r == nullptr) {
            // No reader exists yet to take the source over, so it is closed here; later failures
            // go through delete r instead.
            s.close();
            set_error(error, MP3_READER_ERR_MEMORY);
            return nullptr;
        }
        r->opt = opt;
        rc = r->in.open(s);
        if (rc == 0) {
            r->cur = new (std::nothrow) zeb::reader::staged_frame;
            r->nxt = new (std::nothrow) zeb::reader::staged_frame;
            if (r->cur == nullptr || r->nxt == nullptr || !r->idx.allocate()) rc = MP3_READER_ERR_MEMORY;
        }
        if (rc == 0) {
            r->tags.reserve(64);
            // Offset 0 is a real place in the stream, so -1 stands for none. Set ahead of
            // open_stream(), so that nothing recorded there is overwritten.
            r->stats.last_damage_offset = -1;
            r->stats.rate_change_offset = -1;
            rc = zeb::reader::open_stream(*r);
        }
        if (rc == 0) {
            // Created once the stream has been accepted. An argument of 1 selects single-frame
            // mode, in which a frame's bytes are handed over alone.
            r->dec = mp3_create(r->opt.single_frame ? 1 : 0);
            if (r->dec == nullptr) rc = MP3_READER_ERR_DECODER;
        }
    } catch (...) {
        rc = MP3_READER_ERR_MEMORY;
    }
    if (rc != 0) {
        delete r;
        set_error(error, rc);
        return nullptr;
    }
    set_error(error, 0);
    return r;
}

// A read stopped at error: samples already written in the call are returned
// first and the error comes with the next call; afterwards the reader is failed.
int64_t stop_at(mp3_reader* r, int error, int64_t done) {
    // With nothing written the error is returned at once. Otherwise, say after 1000 samples, this
    // call returns 1000, the next one the error through take_error(), and those after it
    // MP3_READER_ERR_FAILED.
    if (done == 0) {
        r->state = reader_state::failed;
        return error;
    }
    r->state = reader_state::error;
    r->error_code = error;
    return done;
}

bool stopped(const mp3_reader* r) { return r->state == reader_state::error || r->state == reader_state::failed; }

// The error a read stopped at is reported once; afterwards the reader is failed.
int take_error(mp3_reader* r) {
    const int e = r->state == reader_state::error ? r->error_code : MP3_READER_ERR_FAILED;
    r->state = reader_state::failed;
    return e;
}

// Alternates between refilling the pending frame and draining it, and returns less than
// max_samples only at the end or at an error. With 576 samples pending and 1000 asked for, it
// delivers 576, then 424 of a following 1152-sample frame, and leaves 728 pending for the next
// call.
int64_t read_samples(mp3_reader* r, void* out, int64_t max_samples, int format) {
    int64_t done = 0;
    while (done < max_samples) {
        if (r->pend_count == 0) {
            // done counts samples per channel: after 576 of them in two-channel S16, the next free
            // byte is 576 x 2 x 2 = 2304.
            void* direct = static_cast<uint8_t*>(out) +
                           static_cast<size_t>(done * r->out_channels) * zeb::reader::sample_bytes(format);
            fill_result got;
            if (int rc = fill_pending(*r, direct, max_samples - done, got, format)) return stop_at(r, rc, done);
            // Samples already written win over the end code; a rate change is then reported by the
            // next call, which gets here with done at 0.
            if (got == fill_result::end) return done > 0 ? done : zeb::reader::end_code(r->end);
            // The samples are already in the caller's buffer and pend_count only says how many. It
            // must go back to 0, or the next round would deliver stale contents of pcm.
            if (got == fill_result::direct) {
                done += r->pend_count;
                r->tpos += r->pend_count;
                r->pend_count = 0;
                continue;
            }
        }
        const int64_t n = std::min(r->pend_count, max_samples - done);
        // pcm is interleaved, hence the factor pend_channels. The output position is passed per
        // channel, since emit() multiplies it by the output's channel count itself.
        zeb::reader::emit(r->pcm + r->pend_first * r->pend_channels, r->pend_channels, static_cast<size_t>(n),
                          r->out_channels, format, out, static_cast<size_t>(done), r->stats.samples_clipped);
        r->pend_first += n;
        r->pend_count -= n;
        // Advanced by what was delivered, not by whole frames, so mp3_reader_tell() is exact after
        // a partial read.
        r->tpos += n;
        done += n;
    }
    return done;
}

}  // namespace

extern "C" {

mp3_reader* mp3_reader_open_file(const char* path, const mp3_reader_options* options, int* error) noexcept {
    mp3_reader_options opt;
    // Arguments are checked before the file is opened, so a refusal leaves nothing to close.
    if (path == nullptr || !take_options(options, opt)) {
        set_error(error, MP3_READER_ERR_ARGUMENT);
        return nullptr;
    }
    zeb::reader::source s;
    if (!zeb::reader::open_file_source(path, s)) {
        // errno still has to be the one open_file_source() left, so no call that could change it
        // may come in between.
        set_error(error, errno == ENOMEM ? MP3_READER_ERR_MEMORY : MP3_READER_ERR_OPEN);
        return nullptr;
    }
    return open_source(s, opt, error);
}

mp3_reader* mp3_reader_open_memory(const void* data, size_t size, const mp3_reader_options* options,
                                   int* error) noexcept {
    mp3_reader_options opt;
    if ((data == nullptr && size != 0) || !take_options(options, opt)) {
        set_error(error, MP3_READER_ERR_ARGUMENT);
        return nullptr;
    }
    // Gives an empty stream (NULL with size 0) a non-null address; static, because the reader
    // keeps using it after this call returns.
    static const uint8_t empty[1] = {0};
    zeb::reader::source s;
    s.memory = data != nullptr ? static_cast<const uint8_t*>(data) : empty;
    // A size above INT64_MAX would turn negative in the signed field, so it is capped first.
    s.memory_size = static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX));
    return open_source(s, opt, error);
}

mp3_reader* mp3_reader_open_callbacks(const mp3_reader_callbacks* callbacks, void* user,
                                      const mp3_reader_options* options, int* error) noexcept {
    zeb::reader::source s;
    mp3_reader_options opt;
    // Only the read callback is required here. A refusal returns before open_source(), so the
    // source is neither used nor closed.
    if (callbacks == nullptr || struct_in(callbacks, s.cb) != 0 || s.cb.read == nullptr ||
        !take_options(options, opt)) {
        set_error(error, MP3_READER_ERR_ARGUMENT);
        return nullptr;
    }
    s.user = user;
    return open_source(s, opt, error);
}

int mp3_reader_get_info(const mp3_reader* r, mp3_reader_info* info) noexcept {
    if (r == nullptr || info == nullptr) return MP3_READER_ERR_ARGUMENT;
    mp3_reader_info i = r->info;
    // Both values are taken afresh at each call, as tags and the size of a pipe may become known
    // only while reading.
    i.tag_count = static_cast<int>(r->tags.size());
    i.stream_size = r->in.size();
    return struct_out(i, info);
}

int mp3_reader_get_tag(const mp3_reader* r, int index, mp3_reader_tag* tag) noexcept {
    if (r == nullptr || tag == nullptr || index < 0 || static_cast<size_t>(index) >= r->tags.size()) {
        return MP3_READER_ERR_ARGUMENT;
    }
    mp3_reader_tag t = r->tags[static_cast<size_t>(index)];
    // A tag met before the end of a pipe was known keeps its declared size
    // until then; never report a range past the end of the stream.
    const int64_t end = r->in.size();
    // With the end at 1000, a tag of 200 bytes at 900 is reported as 100 bytes, and one at 1200 as
    // 0. Only the copy is cut.
    if (end >= 0 && t.offset + t.size > end) t.size = std::max<int64_t>(0, end - t.offset);
    return struct_out(t, tag);
}

int mp3_reader_get_stats(const mp3_reader* r, mp3_reader_stats* stats) noexcept {
    if (r == nullptr || stats == nullptr) return MP3_READER_ERR_ARGUMENT;
    return struct_out(r->stats, stats);
}

int64_t mp3_reader_read(mp3_reader* r, void* out, int64_t max_samples, int format) noexcept {
    if (r == nullptr || max_samples < 0 || zeb::reader::sample_bytes(format) == 0 ||
        (out == nullptr && max_samples > 0)) {
        return MP3_READER_ERR_ARGUMENT;
    }
    // Comes before any reading, so even a call for 0 samples takes the error and leaves the reader
    // failed.
    if (stopped(r)) return take_error(r);
    try {
        return read_samples(r, out, max_samples, format);
    } catch (...) {
        r->state = reader_state::failed;
        return MP3_READER_ERR_MEMORY;
    }
}

// Delivers all that is pending in one call, in the frame's own channel count and not out_channels,
// so out needs room for up to max_frame_samples values. After a partial mp3_reader_read() it
// returns just the rest of that frame.
int64_t mp3_reader_read_frame(mp3_reader* r, void* out, int format, mp3_reader_frame* frame) noexcept {
    // The frame record's size is checked before the read: struct_out would
    // refuse it too, but only after the frame's samples had been taken.
    if (r == nullptr || out == nullptr || zeb::reader::sample_bytes(format) == 0 ||
        (frame != nullptr && frame->struct_size < zeb::reader::published<mp3_reader_frame>::first)) {
        return MP3_READER_ERR_ARGUMENT;
    }
    if (stopped(r)) return take_error(r);
    try {
        if (r->pend_count == 0) {
            fill_result got;
            // No direct area is offered, so the samples wait in pcm and are converted to format
            // below.
            if (int rc = fill_pending(*r, nullptr, 0, got)) return stop_at(r, rc, 0);
            if (got == fill_result::end) return zeb::reader::end_code(r->end);
        }
        const int64_t n = r->pend_count;
        zeb::reader::emit(r->pcm + r->pend_first * r->pend_channels, r->pend_channels, static_cast<size_t>(n),
                          r->pend_channels, format, out, 0, r->stats.samples_clipped);
        if (frame != nullptr) {
            mp3_reader_frame f = r->pend_frame;
            // Taken before tpos moves on, so it is the position of the first sample returned.
            f.position = r->tpos;
            f.channels = r->pend_channels;
            struct_out(f, frame);
        }
        r->tpos += n;
        r->pend_count = 0;
        return n;
    } catch (...) {
        r->state = reader_state::failed;
        return MP3_READER_ERR_MEMORY;
    }
}

int mp3_reader_seek(mp3_reader* r, int64_t sample) noexcept {
    // A refused argument returns here without touching the state, so reading can go on.
    if (r == nullptr || sample < 0) return MP3_READER_ERR_ARGUMENT;
    int rc = 0;
    try {
        rc = zeb::reader::seek_to(*r, sample);
    } catch (...) {
        rc = MP3_READER_ERR_MEMORY;
    }
    // A seek that could not start leaves the reader as it was; one that failed
    // on the way leaves it failed; one that succeeded has set its state.
    if (rc != 0 && rc != MP3_READER_ERR_NOT_SEEKABLE) r->state = reader_state::failed;
    return rc;
}

int64_t mp3_reader_tell(const mp3_reader* r) noexcept { return r == nullptr ? -1 : r->tpos; }

void mp3_reader_close(mp3_reader* r) noexcept { delete r; }

int mp3_reader_version(void) noexcept { return ZEB_MP3_READER_VERSION; }

const char* mp3_reader_version_string(void) noexcept {
#define ZEB_STR_(x) #x
// The extra step makes the preprocessor expand the version macro first; #x applied directly would
// give the macro's name. The adjacent literals then join into one constant string.
#define ZEB_STR(x) ZEB_STR_(x)
    return ZEB_STR(ZEB_MP3_READER_VERSION_MAJOR) "." ZEB_STR(ZEB_MP3_READER_VERSION_MINOR) "." ZEB_STR(
        ZEB_MP3_READER_VERSION_PATCH);
#undef ZEB_STR
#undef ZEB_STR_
}

const char* mp3_reader_error_string(int error) noexcept {
    switch (error) {
        case MP3_READER_OK: return "no error";
        case MP3_READER_ERR_ARGUMENT: return "invalid argument";
        case MP3_READER_ERR_MEMORY: return "out of memory";
        case MP3_READER_ERR_OPEN: return "the file cannot be opened";
        case MP3_READER_ERR_IO: return "the input cannot be read";
        case MP3_READER_ERR_NO_AUDIO: return "no MPEG audio found";
        case MP3_READER_ERR_FREE_FORMAT: return "free-format streams are not supported";
        case MP3_READER_ERR_NOT_SEEKABLE: return "the input cannot seek";
        case MP3_READER_ERR_RATE_CHANGE: return "the sampling rate changes here";
        case MP3_READER_ERR_DECODER: return "the decoder cannot be created";
        case MP3_READER_ERR_FAILED: return "an earlier error stopped the reader; seek to go on";
        default: return "unknown error";
    }
}

}  // extern "C"
