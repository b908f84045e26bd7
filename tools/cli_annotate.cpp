// tarnik-cli annotate PHOTO... -o OUT: photos with their peaks drawn on, at full size, written
// as JPEGs that keep the originals' metadata; several photos on every core.

#include "tools/annotate.hpp"
#include "tools/cli.hpp"

#include "core/numbers.hpp"
#include "interface/logic/export_actions.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarnik::cli {

namespace {

namespace fs = std::filesystem;

// Writes `bytes` to `path` through a temporary file beside it, renamed into place once complete,
// so that a failure never leaves a partial file. `mode`: the permissions it gets.
Status write_whole(const std::string& path, const Bytes& bytes, mode_t mode) {
    // The temporary name is ".NAME.XXXXXX" in the target's own directory, so the rename below
    // stays within one filesystem. mkstemp replaces the six X's in place, which is why temp is a
    // mutable string passed through data().
    const fs::path target(path);
    std::string temp_name = ".";
    temp_name += target.filename().string();
    temp_name += ".XXXXXX";
    std::string temp = (target.parent_path() / temp_name).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return Error{"cannot write " + path + ": " + std::strerror(errno)};
    std::size_t written = 0;
    // write may take fewer bytes than asked, so this loops until everything is written. A call
    // interrupted by a signal (EINTR) is retried. Any other error, or a write of zero bytes, ends
    // the loop with written short of the size.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // errno is saved here because fchmod and close may overwrite it. When the data came out short,
    // the message reports the write's error; otherwise it reports the error from close.
    const int write_errno = errno;
    // mkstemp creates the file readable by its owner only, so the caller's mode is set before the
    // rename gives the file its real name.
    fchmod(fd, mode);
    if (::close(fd) != 0 || written < bytes.size()) {
        std::remove(temp.c_str());
        return Error{"cannot write " + path + ": " +
                     std::strerror(written < bytes.size() ? write_errno : errno)};
    }
    // rename replaces an existing target in one step, so the target is either the old file or the
    // complete new one. On failure the temporary is removed, so no ".NAME.XXXXXX" file is left
    // behind.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int rename_errno = errno;
        std::remove(temp.c_str());
        return Error{"cannot write " + path + ": " + std::strerror(rename_errno)};
    }
    return success();
}

// The error_code overload returns false instead of throwing, so a target that does not exist yet
// counts as a different file.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

} // namespace

// Checks the options and gives each photo one target. It refuses targets that clash or would
// overwrite a photo, then loads the peak list once and annotates the photos in parallel. Returns
// EXIT_IO if any photo failed, else 0.
static int run_annotate(const Args& args) {
    const std::vector<std::string>& photos = args.operands;
    const std::string output = *text_option(args, "output");
    const bool align = has_switch(args, "align");
    const auto dem = text_option(args, "dem");
    if (align && !dem) return usage_error(*args.command, "--align needs --dem");
    auto jobs_option = number_option(args, "jobs");
    if (!jobs_option) return usage_error(*args.command, jobs_option.error());
    // hardware_concurrency may return 0 when it cannot tell, so taking the max with 1 keeps at
    // least one worker.
    std::size_t jobs = std::max(1u, std::thread::hardware_concurrency());
    if (auto jobs_value = jobs_option.value()) {
        // The negated test also rejects NaN, because every comparison with NaN is false. For
        // example, 2.5 fails the floor test and 0 fails the lower bound.
        if (!(*jobs_value >= 1 && *jobs_value <= 1024 && std::floor(*jobs_value) == *jobs_value))
            return usage_error(*args.command, "--jobs must be a whole number from 1 to 1024");
        jobs = static_cast<std::size_t>(*jobs_value);
    }

    // Where each photo goes: OUT itself for one photo, unless it is a directory; else
    // OUT/NAME-annotated.jpg, the directory made when missing.
    std::vector<std::string> targets;
    // With one photo and an output that is not an existing directory, the output is the file
    // itself; in every other case it is a directory.
    if (photos.size() == 1 && !fs::is_directory(output)) {
        targets.push_back(output);
    } else {
        std::error_code error;
        // create_directory makes only the last path component, so a missing parent directory ends
        // up in the error here.
        if (!fs::is_directory(output) && !fs::create_directory(output, error))
            return fail(EXIT_IO, "cannot make the directory " + output +
                                     (error ? ": " + error.message() : ""));
        for (const std::string& photo : photos)
            targets.push_back(
                (fs::path(output) /
                 annotated_file_name(fs::path(photo).filename().string(), ImageFormat::jpeg))
                    .string());
    }
    // Both checks run before any photo is read. Two photos with the same file name in different
    // folders map to the same target. A target that is one of the photos would overwrite it.
    for (std::size_t i = 0; i < photos.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            if (targets[i] == targets[j])
                return fail(EXIT_IO, photos[j] + " and " + photos[i] +
                                         " would both be written to " + targets[i]);
        // same_file goes by the files themselves, so a target that reaches a photo through another
        // path or a link is still caught.
        for (const std::string& photo : photos)
            if (same_file(targets[i], photo))
                return fail(EXIT_IO, "writing " + targets[i] + " would replace the photo " + photo);
    }

    // TARNIK_SOURCE_DIR is a string macro joined at compile time with the literal after it.
    const std::string db_path =
        text_option(args, "db").value_or(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz");
    auto list = read_peak_file(db_path);
    if (!list) return fail(EXIT_IO, list.error());
    Panorama peaks;
    if (auto loaded = load_data_from_bytes(peaks, list.value()); !loaded)
        return fail(EXIT_IO, db_path + ": " + loaded.error());
    // Workers only need the parsed Panorama, so the raw peak-list bytes are released here. This
    // lowers memory use while the photos are drawn.
    list.value() = {};

    // One settings object serves every worker. Its peaks field points at the local Panorama, which
    // lives until run_annotate returns.
    AnnotateSettings settings;
    settings.peaks = &peaks;
    // shipped_peaks is true only when no --db was given, that is, when the default list was
    // loaded.
    settings.shipped_peaks = !text_option(args, "db");
    settings.show_hidden = has_switch(args, "show-hidden");
    settings.align = align;
    if (dem) {
        auto source = directory_tile_source(*dem);
        if (!source) return fail(EXIT_IO, source.error());
        settings.terrain = std::move(source.value());
        settings.terrain_credit =
            text_option(args, "terrain-credit").value_or("your elevation tiles");
    }

    // mkstemp makes files private; the photos get the usual permissions. The mask is read (by
    // setting it) before any worker starts.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so it is set to 0 and restored at once. The mask is
    // process-wide, which is why this happens before the workers start. A mask of 022 gives a mode
    // of 0644.
    umask(mask);
    const mode_t mode = 0666 & ~mask;

    // One photo per worker: a 12-megapixel photo needs about 85 MB while it is drawn.
    std::atomic<bool> failed{false};
    std::mutex print;
    // Worker i reads photos[i] and writes targets[i]. A failure is reported and the other photos
    // still go on; failed records that at least one photo went wrong.
    for_each_parallel(photos.size(), jobs, [&](std::size_t i) {
        const std::string& photo = photos[i];
        std::string problem;
        // done starts as an error so it is defined on every branch. It is read below only when
        // problem stayed empty, which means all three steps succeeded.
        Result<AnnotatedPhoto> done = Error{""};
        if (auto bytes = read_file(photo); !bytes) {
            problem = bytes.error();
        } else if (done = annotate_photo(bytes.value(), settings); !done) {
            problem = photo + ": " + done.error();
        } else if (Status written = write_whole(targets[i], done.value().jpeg, mode); !written) {
            problem = written.error();
        }
        // The lock keeps lines from different workers from mixing. It is taken after reading,
        // drawing and writing, so that work still runs in parallel.
        std::lock_guard lock(print);
        if (!problem.empty()) {
            failed = true;
            std::cerr << "tarnik-cli: " << problem << "\n";
            return;
        }
        for (const std::string& note : done.value().notes)
            std::cerr << "tarnik-cli: " << photo << ": " << note << "\n";
        std::cout << targets[i] << ": " << done.value().width << " × " << done.value().height
                  << " px, " << counted(done.value().peaks, "peak", "peaks") << "\n";
    });
    return failed ? EXIT_IO : 0;
}

static constexpr Option ANNOTATE_OPTIONS[] = {
    {"output", "OUT", "the file to write, or a directory for NAME-annotated.jpg (several photos)",
     true, 1, 'o'},
    {"dem", "DIR", "elevation tiles (N45E007.hgt, .hgt.gz, .zip): draw the skyline, hide peaks"},
    {"align", "", "align each view to the terrain first (needs --dem)"},
    {"db", "FILE", "peak list, plain or gzip (default: the shipped list)"},
    {"show-hidden", "", "also draw the peaks that nearer ones or terrain hide"},
    {"terrain-credit", "TEXT", "the terrain's source in the attribution line"},
    {"jobs", "N", "photos drawn at once (default: one per core)"},
};

const Command ANNOTATE = {
    .name = "annotate",
    .summary = "photos with their peaks, labels and skyline drawn on, at full size",
    .operands = "PHOTO...",
    .min_operands = 1,
    .max_operands = static_cast<std::size_t>(-1),
    .options = ANNOTATE_OPTIONS,
    .run = run_annotate,
};

} // namespace tarnik::cli
