#pragma once
// Fetching the tiles a view needs from the terrain source, through the cache of fetched tiles:
// two at a time, each checked before it is used or kept, the arrived tiles handed to the page at
// most every half second and once at the end, Cancel at any time. Where the source and the
// consent come from is the page's business (interface/logic/terrain_fetch).

#include "interface/browser/loaders.hpp"
#include "interface/browser/online_cache.hpp"
#include "interface/logic/terrain_fetch.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnik::web {

class TerrainFetcher {
  public:
    explicit TerrainFetcher(Dispatch dispatch);

    // Fetches `cells` in their order from `source` for the viewpoint (lat, lon) radians; a fetch
    // still running is cancelled first.
    void start(const TerrainTemplate& source, std::vector<TileCell> cells, double lat, double lon);
    void cancel();
    // Loads what the cache holds of `cells` from `source`, without the network and without a word:
    // the terrain of a view seen before comes back after a reload.
    void restore(const TerrainTemplate& source, std::vector<TileCell> cells, double lat,
                 double lon);
    // Empties the cache of fetched tiles and reports its new size.
    void clear_cache();
    std::uint64_t cache_bytes() const { return cache_.bytes(); }

  private:
    void launch();
    // One cell's answers, one after another, each from the cache when it is there; `network`
    // false reads the cache only. `done` gets the tile, or the problem and the bytes fetched.
    struct CellRun;
    void next_part(std::shared_ptr<CellRun> cell);
    void fetch_cell(std::uint32_t run, TileCell cell);
    void cell_done(std::uint32_t run, CellOutcome outcome, std::shared_ptr<const Tile> tile);
    void flush();
    void restore_next(std::uint32_t run, std::vector<TileCell> cells, std::size_t next);

    Dispatch dispatch_;
    OnlineCache cache_;
    std::uint32_t run_ = 0; // answers of earlier runs are dropped
    std::optional<TerrainTemplate> source_;
    double lat_ = 0, lon_ = 0; // the viewpoint the terrarium tiles are chosen for
    std::vector<TileCell> queue_;
    std::size_t next_ = 0;
    std::size_t active_ = 0;
    std::vector<std::function<void()>> cancels_;
    std::vector<std::shared_ptr<const Tile>> pending_; // arrived, not yet handed over
    double last_flush_ = 0;                            // ms, performance clock
    bool flush_waiting_ = false;
    std::uint32_t restore_run_ = 0; // a later restore supersedes an earlier one
};

} // namespace tarnik::web
