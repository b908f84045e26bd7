/*
 * Fetches terrain tiles for a queue of cells, at most AT_ONCE cells at a time. launch fills the
 * free slots; fetch_cell plans a cell's part URLs, and next_part gets each part in turn from the
 * store or the network before it builds the tile. Built tiles wait in pending_, and flush hands
 * them to the state at most once per FLUSH_EVERY_MS, except when the fetch finishes. restore runs
 * the same part loop from the store alone, one cell after another, under its own counter
 * restore_run_, and it yields to a running fetch.
 */
#include "interface/browser/terrain_fetcher.hpp"

#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"

#include <emscripten.h>

namespace tarnik::web {

namespace {

constexpr std::size_t AT_ONCE = 2;
// The wait for each part's request, in milliseconds.
constexpr int TILE_TIMEOUT_MS = 60000;
// The skyline and verdicts follow arriving tiles at most this often.
constexpr double FLUSH_EVERY_MS = 500;

} // namespace

TerrainFetcher::TerrainFetcher(Dispatch dispatch)
    : dispatch_(std::move(dispatch)), cache_(TERRAIN_CACHE_NAME, TERRAIN_CACHE_BOOK_KEY) {}

// One cell in flight: its plan, the answers read so far and what went wrong.
struct TerrainFetcher::CellRun {
    // The run_ value for a network cell, or the restore_run_ value for a restored one; next_part
    // checks the matching counter.
    std::uint32_t run;
    bool network;
    CellPlan plan;
    std::vector<PartRead> parts;
    // Bytes downloaded for this cell, reported in its outcome even on failure.
    std::uint64_t bytes = 0;
    std::function<void(CellOutcome, std::shared_ptr<const Tile>)> done;
};

void TerrainFetcher::start(const TerrainTemplate& source, std::vector<TileCell> cells, double lat,
                           double lon) {
    // An earlier fetch is ended first, so its end is reported before the new start.
    cancel();
    ++run_;
    source_ = source;
    lat_ = lat;
    lon_ = lon;
    queue_ = std::move(cells);
    next_ = 0;
    active_ = 0;
    dispatch_(
        [n = queue_.size()](PageState&& s, Panorama&) { return fetch_started(std::move(s), n); });
    launch();
}

// Whether work remained is read before the queue is cleared. Only a fetch that was running flushes
// the tiles already built and reports its end as cancelled. active_ is reset here, since the
// raised run_ stops cell_done from counting down.
void TerrainFetcher::cancel() {
    const bool running = next_ < queue_.size() || active_ > 0;
    ++run_;
    for (auto& stop : cancels_)
        stop();
    cancels_.clear();
    queue_.clear();
    next_ = active_ = 0;
    if (running) {
        flush();
        dispatch_([](PageState&& s, Panorama&) { return fetch_ended(std::move(s), true); });
    }
}

void TerrainFetcher::restore(const TerrainTemplate& source, std::vector<TileCell> cells, double lat,
                             double lon) {
    // A restore is skipped while a fetch runs, and raising restore_run_ stops any earlier restore.
    if (active_ > 0 || next_ < queue_.size()) return; // the fetch reads the cache itself
    source_ = source;
    lat_ = lat;
    lon_ = lon;
    restore_next(++restore_run_, std::move(cells), 0);
}

// Cells are read one at a time, and each outcome moves on to the next, so a cell missing from the
// store is simply skipped. At the end nothing is fetching, so flush hands the tiles over at once.
void TerrainFetcher::restore_next(std::uint32_t run, std::vector<TileCell> cells,
                                  std::size_t next) {
    if (run != restore_run_) return;
    if (next >= cells.size()) return flush();
    auto cell = std::make_shared<CellRun>(
        CellRun{run,
                false,
                plan_cell(*source_, cells[next], lat_, lon_),
                {},
                0,
                [this, run, cells, next](CellOutcome outcome, std::shared_ptr<const Tile> tile) {
                    if (tile && outcome.failure == FetchProblem::none)
                        pending_.push_back(std::move(tile));
                    restore_next(run, cells, next + 1);
                }});
    next_part(cell);
}

void TerrainFetcher::clear_cache() {
    cache_.clear([this] {
        dispatch_([bytes = cache_.bytes()](PageState&& s, Panorama&) {
            s.terrain.fetch.cache_bytes = bytes;
            s.status = "Terrain cache cleared";
            return s;
        });
    });
}

// With 5 queued cells and none active, cells 0 and 1 start; each cell_done calls this again to
// start the next.
void TerrainFetcher::launch() {
    while (active_ < AT_ONCE && next_ < queue_.size()) {
        ++active_;
        fetch_cell(run_, queue_[next_++]);
    }
}

void TerrainFetcher::fetch_cell(std::uint32_t run, TileCell cell) {
    next_part(std::make_shared<CellRun>(
        CellRun{run,
                true,
                plan_cell(*source_, cell, lat_, lon_),
                {},
                0,
                [this, run](CellOutcome outcome, std::shared_ptr<const Tile> tile) {
                    cell_done(run, std::move(outcome), std::move(tile));
                }}));
}

// The part fetched is at index parts.size(); once all parts are read, the tile is built, and a
// failed build counts as not found.
void TerrainFetcher::next_part(std::shared_ptr<CellRun> cell) {
    const bool current = cell->network ? cell->run == run_ : cell->run == restore_run_;
    if (!current) return;
    const TileCell at = cell->plan.cell;
    auto fail = [cell, at](FetchProblem problem, std::string detail) {
        cell->done(CellOutcome{at, problem, std::move(detail), cell->bytes}, {});
    };
    const std::size_t part = cell->parts.size();
    if (part == cell->plan.urls.size()) {
        auto tile = tile_from_parts(cell->plan, std::move(cell->parts));
        if (!tile) return fail(FetchProblem::not_found, tile.error());
        return cell->done(CellOutcome{at, FetchProblem::none, {}, cell->bytes},
                          std::make_shared<const Tile>(std::move(tile.value())));
    }
    const std::string url = cell->plan.urls[part];
    cache_.get(url, [this, cell, url, part, fail](std::optional<Bytes> kept) {
        if (kept) {
            auto read = read_part(*source_, cell->plan, part,
                                  std::make_shared<const Bytes>(std::move(*kept)));
            if (read) {
                cell->parts.push_back(std::move(read.value()));
                return next_part(cell);
            }
            // Broken in the cache: dropped and fetched again.
            cache_.drop(url);
        }
        // A restore never asks the network.
        if (!cell->network) return fail(FetchProblem::not_found, "not in the cache");
        cancels_.push_back(
            fetch_online(url, TILE_TIMEOUT_MS, [this, cell, url, part, fail](FetchOutcome answer) {
                // Only run_ is checked here, since only network cells reach this request.
                if (cell->run != run_) return;
                cell->bytes += answer.bytes.size();
                if (answer.problem != FetchProblem::none)
                    return fail(answer.problem, answer.detail);
                auto bytes = std::make_shared<const Bytes>(std::move(answer.bytes));
                auto read = read_part(*source_, cell->plan, part, bytes);
                // A part that does not read is reported as a web page when the bytes look like
                // one, and as damaged otherwise.
                if (!read)
                    return fail(is_web_page(*bytes) ? FetchProblem::web_page
                                                    : FetchProblem::damaged,
                                read.error());
                // Kept only once it read.
                cache_.put(url, *bytes);
                cell->parts.push_back(std::move(read.value()));
                next_part(cell);
            }));
    });
}

// The store's size is reported with each cell's outcome. After the last cell, the final flush
// hands everything over before the end is reported as not cancelled; otherwise the flush may be
// delayed, and a new cell is started.
void TerrainFetcher::cell_done(std::uint32_t run, CellOutcome outcome,
                               std::shared_ptr<const Tile> tile) {
    if (run != run_) return;
    --active_;
    if (tile) pending_.push_back(std::move(tile));
    dispatch_([&, bytes = cache_.bytes()](PageState&& s, Panorama&) {
        s.terrain.fetch.cache_bytes = bytes;
        return cell_fetched(std::move(s), outcome);
    });
    if (next_ >= queue_.size() && active_ == 0) {
        cancels_.clear();
        queue_.clear();
        flush();
        return dispatch_([](PageState&& s, Panorama&) { return fetch_ended(std::move(s), false); });
    }
    flush();
    launch();
}

// With the last flush at 1000 ms and now at 1200, the wait is 500 − 200 + 1 = 301 ms.
// flush_waiting_ keeps that to one timer, and the extra millisecond keeps the timed flush from
// landing inside the window again.
void TerrainFetcher::flush() {
    if (pending_.empty()) return;
    const double now = emscripten_get_now();
    const bool finishing = next_ >= queue_.size() && active_ == 0;
    if (!finishing && now - last_flush_ < FLUSH_EVERY_MS) {
        if (flush_waiting_) return;
        flush_waiting_ = true;
        const int wait = static_cast<int>(FLUSH_EVERY_MS - (now - last_flush_)) + 1;
        when_settled(delay_promise(wait), [this](JsOutcome) {
            flush_waiting_ = false;
            flush();
        });
        return;
    }
    last_flush_ = now;
    dispatch_([tiles = std::move(pending_)](PageState&& s, Panorama& p) mutable {
        return add_fetched_tiles(std::move(s), p, std::move(tiles));
    });
    // Leaves the moved-from vector empty for the next tiles.
    pending_.clear();
}

} // namespace tarnik::web
