// SPDX-License-Identifier: MIT
#include "reader_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "zeb_mp3/mp3_api.h"

namespace reader_test {

// An unset variable and an empty one both select the built-in default. The chosen path is returned
// only if stat finds a directory there, so a missing path or a plain file gives the empty string.
std::string vectors_dir() {
    const char* env = std::getenv("ZEB_MP3_VECTORS");
    std::string dir = (env != nullptr && *env != '\0') ? env : ZEB_MP3_VECTORS_DEFAULT;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return dir;
}

bool require_data() {
    const char* env = std::getenv("ZEB_MP3_REQUIRE_TEST_DATA");
    // Only the exact text "1" counts; "true" or "01" leaves missing data as a skip.
    return env != nullptr && std::strcmp(env, "1") == 0;
}

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    // The stream buffer iterators copy raw bytes, white space included. An empty file gives an
    // empty vector, which stays distinct from the nullopt of a file that cannot be opened.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> project_file(const std::string& relative) {
    auto bytes = read_file(std::string(ZEB_MP3_SOURCE_DIR) + "/" + relative);
    // A missing file is recorded as a test failure, yet the helper still returns, with an empty
    // vector, so the caller carries on.
    EXPECT_TRUE(bytes.has_value()) << relative;
    return bytes.value_or(std::vector<uint8_t>{});
}

std::vector<double> core_decode(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> in = stream;
    in.insert(in.end(), 8, 0);
    mp3_decoder* d = mp3_create(0);
    std::vector<double> out;
    std::vector<double> area(1152 * 2 * 16);
    size_t pos = 0;
    for (;;) {
        // Each call is offered at most 1 MiB, which keeps the span within the int32_t field of the
        // buffers.
        const size_t span = std::min<size_t>(in.size() - pos, 1 << 20);
        mp3_buffers io{in.data() + pos, int32_t(span), 0, area.data(), int32_t(area.size() * 8), 0};
        mp3_decode(d, &io);
        // out_used counts bytes, so dividing by 8 gives doubles: a stereo frame of 1152 samples
        // per channel is 18432 bytes, or 2304 values.
        out.insert(out.end(), area.begin(), area.begin() + io.out_used / 8);
        pos += size_t(io.in_used);
        // A call that consumes input without output, or the reverse, is still progress; only one
        // that does neither ends the loop.
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    mp3_destroy(d);
    return out;
}

std::vector<double> read_all(mp3_reader* r, const std::vector<int64_t>& sizes) {
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    std::vector<double> out;
    std::vector<double> buf;
    for (size_t i = 0;; ++i) {
        const int64_t want = sizes.empty() ? 4096 : sizes[i % sizes.size()];
        // At least one frame of room is kept, so a requested size of 0 still passes a real buffer.
        buf.resize(size_t(std::max<int64_t>(want, 1)) * size_t(info.channels));
        const int64_t got = mp3_reader_read(r, buf.data(), want, MP3_READER_F64);
        if (got < 0) {
            ADD_FAILURE() << "read failed: " << mp3_reader_error_string(int(got));
            break;
        }
        // Zero frames mean the end only when some were asked for; a size of 0 in the list moves on
        // to the next size.
        if (got == 0 && want > 0) break;
        // The count is per channel: 4096 frames of stereo append 8192 values.
        out.insert(out.end(), buf.begin(), buf.begin() + got * info.channels);
        // Bounds the loop for a list holding only zeros, which would never meet the end condition
        // above.
        if (i > 100000000) break;
    }
    return out;
}

std::vector<double> read_all_frames(mp3_reader* r, bool drop_damaged) {
    std::vector<double> out;
    std::vector<double> buf(1152 * 2);
    for (;;) {
        mp3_reader_frame f = MP3_READER_FRAME_INIT;
        const int64_t got = mp3_reader_read_frame(r, buf.data(), MP3_READER_F64, &f);
        // An error ends the loop just as the end of the stream does, keeping the samples gathered
        // so far and recording no failure.
        if (got <= 0) break;
        if (drop_damaged && f.status != MP3_READER_FRAME_OK) continue;
        // The frame's own channel count sets the length, so mono and stereo frames can follow each
        // other in the result.
        out.insert(out.end(), buf.begin(), buf.begin() + got * f.channels);
    }
    return out;
}

namespace {

int64_t cb_read(void* user, void* buf, int64_t n) {
    auto* s = static_cast<vector_source*>(user);
    const int64_t left = int64_t(s->data->size()) - s->pos;
    // Short reads on purpose: the reader must cope with any count.
    const int64_t take = std::max<int64_t>(0, std::min<int64_t>({n, left, 7777}));
    std::memcpy(buf, s->data->data() + s->pos, size_t(take));
    s->pos += take;
    return take;
}
int cb_seek(void* user, int64_t off) {
    auto* s = static_cast<vector_source*>(user);
    // Seeking to exactly the size is allowed; the next read then returns 0.
    if (off < 0 || off > int64_t(s->data->size())) return -1;
    s->pos = off;
    return 0;
}
int64_t cb_size(void* user) { return int64_t(static_cast<vector_source*>(user)->data->size()); }

// Callback states live as long as the test process; one per opened reader.
std::vector<std::unique_ptr<vector_source>>& states() {
    // Holding pointers keeps each state's address fixed when the vector grows, since opened
    // readers hold that address as their user pointer.
    static std::vector<std::unique_ptr<vector_source>> s;
    return s;
}

}  // namespace

mp3_reader_callbacks vector_callbacks(bool seekable) {
    mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
    cb.read = cb_read;
    // Without seek and size the source can only be read forward.
    if (seekable) {
        cb.seek = cb_seek;
        cb.size = cb_size;
    }
    return cb;
}

std::string temp_path(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test executables running in parallel from sharing a path.
    return std::string(dir != nullptr && *dir ? dir : "/tmp") + "/zeb_reader_" + std::to_string(getpid()) + "_" + name;
}

opened open_as(source_kind kind, const std::vector<uint8_t>& data, const mp3_reader_options* o) {
    opened r;
    switch (kind) {
        case source_kind::memory:
            r.reader = mp3_reader_open_memory(data.data(), data.size(), o, &r.error);
            break;
        case source_kind::file: {
            static int counter = 0;
            const std::string path = temp_path("src" + std::to_string(counter++) + ".mp3");
            // The unnamed stream is destroyed at the end of this statement, so the bytes are
            // flushed and the file closed before the reader opens it.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                        std::streamsize(data.size()));
            r.reader = mp3_reader_open_file(path.c_str(), o, &r.error);
            std::remove(path.c_str());  // the open file stays readable
            break;
        }
        case source_kind::callbacks:
        case source_kind::callbacks_forward: {
            // The state refers to the caller's vector rather than copying it, so data must outlive
            // the reader.
            states().push_back(std::make_unique<vector_source>(vector_source{&data, 0}));
            const mp3_reader_callbacks cb = vector_callbacks(kind == source_kind::callbacks);
            r.reader = mp3_reader_open_callbacks(&cb, states().back().get(), o, &r.error);
            break;
        }
    }
    return r;
}

}  // namespace reader_test
