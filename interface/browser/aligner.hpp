#pragma once
// "Align to terrain" run in the page: the photo as the browser decoded it, scaled down by the
// browser away from the page's thread and read back from a canvas, then the core's skyline and
// alignment stages one at a time, each a task of its own (a few tens of milliseconds at most), so
// that the page keeps answering while it works. What the run comes to is an action on the state
// (interface/logic/align_actions).

#include "interface/browser/loaders.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace tarnik::web {

class Aligner {
  public:
    // `finished` runs after a run's result was dispatched, so that an alignment becomes one
    // undoable step.
    Aligner(Dispatch dispatch, std::function<void()> finished);
    Aligner(const Aligner&) = delete;
    Aligner& operator=(const Aligner&) = delete;

    // Starts aligning the photo `bitmap` shows; a run under way is dropped first.
    void start(const val& bitmap, const PageState& state, const Panorama& panorama, bool automatic);
    // Drops the run under way, if any, without a word (a new photo took its place).
    void cancel();

  private:
    struct Run;
    // Reads the reduced pixels from `source`, then the slices follow.
    void read(std::shared_ptr<Run> run, const val& source);
    void slice(std::shared_ptr<Run> run);
    void finish(std::shared_ptr<Run> run);

    Dispatch dispatch_;
    std::function<void()> finished_;
    std::uint32_t generation_ = 0; // slices of an earlier run stop
};

} // namespace tarnik::web
