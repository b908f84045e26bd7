#include "interface/browser/loaders.hpp"

#include "core/track.hpp"
#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"
#include "interface/logic/hill_db.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "interface/logic/track_actions.hpp"
#include "interface/logic/url_params.hpp"

#include <algorithm>

namespace tarnik::web {

namespace {

// The first line of a browser value's description: enough for a status line.
std::string brief(const val& value) {
    std::string text = describe(value);
    return text.substr(0, text.find('\n'));
}

// Reads the files one after another, each reduced to its tile before the next is read, so that
// a choice of large 1″ files never holds more than one of them at once; then loads them all.
// Files after the first MAX_TERRAIN_TILES tiles are not read at all.
void read_tile_files(std::shared_ptr<std::vector<val>> files, std::size_t next,
                     std::shared_ptr<std::vector<TileRead>> reads, Dispatch dispatch) {
    for (; next < files->size(); ++next) {
        const val& file = (*files)[next];
        std::string name = file["name"].as<std::string>();
        // A file too large to be a tile is refused before its bytes are copied into the module.
        Status size = check_tile_file_size(static_cast<std::uint64_t>(file["size"].as<double>()));
        const auto tiles = static_cast<std::size_t>(std::count_if(
            reads->begin(), reads->end(), [](const TileRead& read) { return read.tile.ok(); }));
        if (size && tiles >= MAX_TERRAIN_TILES) size = Error{too_many_tiles()};
        if (size) {
            return read_blob(
                file, [files, next, reads, dispatch, name = std::move(name)](Result<Bytes> read) {
                    reads->push_back(read_tile_file(name, std::move(read)));
                    read_tile_files(files, next + 1, reads, dispatch);
                });
        }
        reads->push_back(TileRead{std::move(name), Error{size.error()}});
    }
    dispatch([&](PageState&& state, Panorama& panorama) {
        return load_terrain_tiles(std::move(state), panorama, std::move(*reads));
    });
}

} // namespace

void load_shipped_list(const Dispatch& dispatch) {
    auto finish = [dispatch](Result<Bytes> fetched, bool gzipped) {
        dispatch([&](PageState&& state, Panorama& panorama) {
            DbLoad load = load_shipped_list(panorama, std::move(fetched), gzipped);
            return hill_list_loaded(std::move(state), panorama, std::move(load));
        });
    };
    auto gz_fetched = [finish](Result<Bytes> gz) {
        if (gz) return finish(std::move(gz), true);
        fetch_bytes(SHIPPED_LIST_PLAIN,
                    [finish](Result<Bytes> plain) { finish(std::move(plain), false); });
    };
    // The page's loader fetches the list while the module compiles; a host without it does not.
    const val started = val::module_property("shippedList");
    if (started.isUndefined()) return fetch_bytes(SHIPPED_LIST_GZ, std::move(gz_fetched));
    fetch_bytes_started(SHIPPED_LIST_GZ, started, std::move(gz_fetched));
}

void load_list_file(const val& file, const Dispatch& dispatch) {
    std::string name = file["name"].as<std::string>();
    read_blob(file, [dispatch, name](Result<Bytes> read) {
        dispatch([&](PageState&& state, Panorama& panorama) {
            DbLoad load = load_picked_list(panorama, std::move(read), name);
            return hill_list_loaded(std::move(state), panorama, std::move(load));
        });
    });
}

std::optional<val> first_file(const val& files) {
    if (files.isUndefined() || files.isNull() || files["length"].as<int>() == 0)
        return std::nullopt;
    return files.call<val>("item", 0);
}

std::vector<val> all_files(const val& files) {
    std::vector<val> list;
    if (files.isUndefined() || files.isNull()) return list;
    const int n = files["length"].as<int>();
    for (int i = 0; i < n; ++i)
        list.push_back(files.call<val>("item", i));
    return list;
}

void load_tile_files(const std::vector<val>& files, const Dispatch& dispatch) {
    if (files.empty()) return;
    read_tile_files(std::make_shared<std::vector<val>>(files), 0,
                    std::make_shared<std::vector<TileRead>>(), dispatch);
}

void TrackLoader::open_file(const val& file) {
    std::uint32_t request = ++latest_;
    std::string name = file["name"].as<std::string>();
    // A file too large to load is refused before its bytes are copied into the module.
    if (Status size = check_gpx_size(static_cast<std::uint64_t>(file["size"].as<double>()));
        !size) {
        return dispatch_([&](PageState&& state, Panorama&) {
            return track_refused(std::move(state), size.error());
        });
    }
    read_blob(file, [this, request, name](Result<Bytes> read) {
        if (request != latest_) return;
        dispatch_([&](PageState&& state, Panorama& panorama) {
            return load_track(std::move(state), panorama, read, name);
        });
    });
}

void PhotoLoader::open_file(const val& file) {
    std::uint32_t request = ++latest_;
    std::string name = file["name"].as<std::string>();
    read_blob(file, [this, request, name](Result<Bytes> read) {
        if (request != latest_) return;
        if (!read) return failed_("Failed to read " + name + ": " + read.error());
        decode(request, std::move(read.value()), name, "");
    });
}

void PhotoLoader::open_url(const std::string& url) {
    std::uint32_t request = ++latest_;
    fetch_bytes(url, [this, request, url](Result<Bytes> fetched) {
        if (request != latest_) return;
        if (!fetched) return failed_("Could not fetch " + url + ": " + fetched.error());
        decode(request, std::move(fetched.value()), file_name_from_url(url), url);
    });
}

void PhotoLoader::decode(std::uint32_t request, Bytes bytes, std::string name, std::string url) {
    auto file = std::make_shared<const PhotoFile>(
        PhotoFile{std::move(bytes), std::move(name), std::move(url)});
    auto fail = [this, file](const std::string& error) {
        failed_("Failed to load " + file->name + ": " + error);
    };
    val parts = val::array();
    parts.call<void>("push",
                     val(emscripten::typed_memory_view(file->bytes.size(), file->bytes.data())));
    JsOutcome blob = try_new(val::global("Blob"), {parts});
    if (!blob.ok) return fail("blob failed");
    // Phones store most photos rotated with an orientation tag; asked for explicitly, since
    // engines differ in their default.
    val options = val::object();
    options.set("imageOrientation", "from-image");
    JsOutcome started = try_call(val::global("window"), "createImageBitmap", {blob.value, options});
    if (!started.ok) return fail("createImageBitmap failed");
    when_settled(started.value, [this, request, file, fail](JsOutcome decoded) {
        bool bitmap = decoded.ok && decoded.value.instanceof (val::global("ImageBitmap"));
        if (request != latest_) {
            if (bitmap) decoded.value.call<void>("close");
            return;
        }
        if (!decoded.ok) return fail("decode failed: " + brief(decoded.value));
        if (!bitmap) return fail("decode produced non-bitmap");
        decoded_(decoded.value, file);
    });
}

} // namespace tarnik::web
