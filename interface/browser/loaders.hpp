#pragma once
// The asynchronous flows that bring files into the page: the shipped peak list at start-up, a
// peak list the user picks, GPX tracks, elevation tiles, and photos (picked, dropped or named in
// the URL). Each ends in an
// action on the page state.

#include "core/panorama.hpp"
#include "interface/browser/call_ref.hpp"
#include "interface/browser/dom.hpp"
#include "interface/logic/page_state.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnik::web {

// An action is only ever run during the dispatch that receives it, so it is borrowed, not copied.
using Action = CallRef<PageState(PageState, Panorama&)>;
using Dispatch = std::function<void(Action)>;

// Fetches tarnik.dat.gz (tarnik.dat when that fails) and loads it as the hill list. The first
// fetch is the one the page's loader started, if it did; when that one has already come in, the
// list is loaded before this returns.
void load_shipped_list(const Dispatch& dispatch);

// Loads a picked file as the hill list.
void load_list_file(const val& file, const Dispatch& dispatch);

// The first file of a FileList, or nothing.
std::optional<val> first_file(const val& files);

// Every file of a FileList, in order.
std::vector<val> all_files(const val& files);

// Reads elevation tile files chosen or dropped together and loads them as terrain once all are
// read; a file too large for a tile is refused unread.
void load_tile_files(const std::vector<val>& files, const Dispatch& dispatch);

// Reads GPX files into the track. A later file supersedes one still being read.
class TrackLoader {
  public:
    explicit TrackLoader(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}
    void open_file(const val& file);

  private:
    Dispatch dispatch_;
    std::uint32_t latest_ = 0;
};

// Reads and decodes photos. A later photo supersedes one still being read or decoded: the last
// one chosen is the one shown.
class PhotoLoader {
  public:
    // A photo decoded into `bitmap` (already turned upright by its own orientation).
    using Decoded = std::function<void(val bitmap, std::shared_ptr<const PhotoFile> file)>;
    // A failure, as the status line to show.
    using Failed = std::function<void(std::string status)>;

    PhotoLoader(Decoded decoded, Failed failed)
        : decoded_(std::move(decoded)), failed_(std::move(failed)) {}

    void open_file(const val& file);
    void open_url(const std::string& url);

  private:
    // `url`: where the bytes were fetched from; empty for a file from disk.
    void decode(std::uint32_t request, Bytes bytes, std::string name, std::string url);

    Decoded decoded_;
    Failed failed_;
    std::uint32_t latest_ = 0;
};

} // namespace tarnik::web
