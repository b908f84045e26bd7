#pragma once
// Online peaks in the page: the summits a view lacks, fetched from the peak source through the
// store of earlier answers, one area after another, nearest first; a busy server asked once more
// after the wait it names; every answer read before it is kept or used. The summits join the
// list once every area of the view is in hand, never some of them. The settings live in local
// storage; the decisions are interface/logic/online_peaks'.

#include "interface/browser/loaders.hpp"
#include "interface/browser/online_cache.hpp"
#include "interface/logic/online_peaks.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnik::web {

class PeakFetcher {
  public:
    explicit PeakFetcher(Dispatch dispatch);

    // The source (the page URL's `peaks` before the stored one), its switch and whether online
    // peaks are wanted, into the state. A stored source that the page's policy does not allow is
    // asked for again through the URL, for a host that builds the policy from it (the desktop
    // window).
    void start_up();

    // Run after every action: a new viewpoint gets the areas it lacks while online peaks are
    // wanted, from the store without a word, and from the server too when the user consented
    // beforehand.
    void view_changed(const PageState& state);

    // "Fetch peaks for this view from HOST".
    void fetch(const PageState& state);
    // "Forget online peaks".
    void forget();
    // "Clear stored peaks (N MB)".
    void clear_cache();
    // The source field and the switch, stored for the next visit.
    void set_source(const std::string& typed, const PageState& state);
    void set_automatic(bool on, const PageState& state);

  private:
    struct Run;
    void begin(const PagePeaks& peaks, bool told, bool network);
    void next_area(const std::shared_ptr<Run>& run);
    void ask_server(const std::shared_ptr<Run>& run, const std::string& url, bool retried);
    void take(const std::shared_ptr<Run>& run, FetchedSummits summits);
    void store_wanted(bool wanted);

    Dispatch dispatch_;
    OnlineCache cache_;
    std::uint32_t run_ = 0; // replies of earlier runs are dropped
    std::function<void()> cancel_ = [] {};
    // The viewpoint (and source) handled last, so that each new one is handled once.
    std::optional<std::pair<double, double>> handled_at_;
};

} // namespace tarnik::web
