/*
 * Names the exported files, chooses the sizes an image export tries and the height of its bands,
 * builds the peak list, finishes the annotated image's bytes, and words the export line. An image
 * export runs in steps. start_image_export takes the photo, the view comment and the format at the
 * start. The browser then draws at one of export_scales in bands export_band_rows high and
 * encodes. finish_image_export adds the metadata and the comment. export_offered,
 * export_too_large, export_failed and link_offered each set the export line in
 * PageState::exporting and return the changed state.
 */
#include "interface/logic/export_actions.hpp"

#include "core/metadata.hpp"
#include "core/peak_table.hpp"

#include <algorithm>

namespace tarnik {

namespace {

// safe_file_stem cuts at this many bytes, then moves back to a character boundary.
constexpr std::size_t MAX_STEM_BYTES = 200;

// The longest side of a canvas in Chromium; Firefox; older Safari and most phones; small devices.
constexpr double CANVAS_SIDES[] = {65535, 32767, 16384, 4096};
// The number of halvings tried after the canvas-limited sizes.
constexpr int HALVINGS = 4;
// A JPEG block row is 16 pixel rows when chroma is halved vertically, so bands are whole multiples
// of it.
constexpr int JPEG_BLOCK_ROWS = 16;
constexpr int MAX_BAND_ROWS = 256;
// The RGBA bytes a band may take; it bounds both the band's canvas and its copy for the encoder.
constexpr double MAX_BAND_BYTES = 4 * 1024 * 1024;

// Control bytes below 0x20 and DEL, plus the characters listed. Bytes of multi-byte UTF-8
// characters (0x80 and up) pass.
bool unsafe_in_file_names(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool trimmed(char c) {
    return c == ' ' || c == '.' || c == '\t';
}

// The text of a file without the part after its last dot, unless that dot begins the name.
std::string_view without_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot is kept as part of the name, so ".profile" stays whole, while "a.b.jpg"
    // becomes "a.b".
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// `jpeg` without its ICC profile segments: the browser draws a photo into its canvas converted
// to sRGB, so the photo's profile does not describe the exported pixels (the encoder tags them
// itself).
Bytes without_icc_profile(const Bytes& jpeg) {
    // The explicit length of 12 includes the trailing NUL, which is part of the segment's
    // identifier.
    static constexpr std::string_view ICC{"ICC_PROFILE\0", 12};
    // The first two bytes (the JPEG start marker) are copied as they are. min keeps an input
    // shorter than two bytes from being read past its end.
    Bytes out{jpeg.begin(), jpeg.begin() + std::min<std::ptrdiff_t>(2, std::ssize(jpeg))};
    const std::size_t stop = walk_jpeg_segments(jpeg, [&](const JpegSegment& segment) {
        ByteView payload = segment.payload();
        // Only APP2 segments (0xE2) whose payload starts with the ICC identifier are dropped;
        // other APP2 segments are kept.
        bool icc = segment.marker == 0xE2 && payload.size() >= ICC.size() &&
                   std::equal(ICC.begin(), ICC.end(), payload.begin(), [](char a, std::uint8_t b) {
                       return static_cast<std::uint8_t>(a) == b;
                   });
        if (!icc) out.insert(out.end(), segment.bytes.begin(), segment.bytes.end());
        return true;
    });
    // Everything from the offset the walk returns onward is copied unchanged after the kept
    // segments.
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(stop), jpeg.end());
    return out;
}

} // namespace

std::string safe_file_stem(std::string_view name) {
    std::string stem;
    for (char c : without_extension(name))
        stem += unsafe_in_file_names(static_cast<unsigned char>(c)) ? '_' : c;
    if (stem.size() > MAX_STEM_BYTES) {
        std::size_t cut = MAX_STEM_BYTES;
        // Back to the first byte of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    // Trimming comes after the cut, so a space left at the end by the cut is trimmed too. For
    // example, "  .holiday. " becomes "holiday".
    std::size_t first = 0, last = stem.size();
    while (first < last && trimmed(stem[first]))
        ++first;
    while (last > first && trimmed(stem[last - 1]))
        --last;
    stem = stem.substr(first, last - first);
    return stem.empty() ? "photo" : stem;
}

std::string annotated_file_name(std::string_view photo_name, ImageFormat format) {
    return safe_file_stem(photo_name) +
           (format == ImageFormat::png ? "-annotated.png" : "-annotated.jpg");
}

std::string peak_list_file_name(std::string_view photo_name, ListFormat format) {
    return safe_file_stem(photo_name) +
           (format == ListFormat::geojson ? "-peaks.geojson" : "-peaks.csv");
}

std::vector<double> export_scales(std::uint32_t w, std::uint32_t h, ImageFormat format) {
    // The 1u keeps a zero width and height from giving a zero divisor.
    const double longest = std::max({w, h, 1u});
    // For example, a 100,000 px long side in JPEG gives a whole scale of 0.655.
    const double whole = format == ImageFormat::jpeg ? std::min(1.0, JPEG_MAX_SIDE / longest) : 1.0;
    std::vector<double> scales = {whole};
    auto add = [&](double scale) {
        if (scale < scales.back()) scales.push_back(scale);
    };
    for (double side : CANVAS_SIDES)
        add(std::min(whole, side / std::max(w, 1u)));
    for (int i = 0; i < HALVINGS; ++i)
        add(scales.back() / 2);
    return scales;
}

int export_band_rows(int target_w) {
    const double block_row_bytes = JPEG_BLOCK_ROWS * 4.0 * std::max(target_w, 1);
    // For example, at 10,000 px wide a block row takes 640,000 bytes, so 6 fit (96 rows). At 1,000
    // px, 65 fit and the count is clamped to 16 (256 rows). When not even one fits, one block row
    // is used.
    const int block_rows = static_cast<int>(MAX_BAND_BYTES / block_row_bytes);
    return JPEG_BLOCK_ROWS * std::clamp(block_rows, 1, MAX_BAND_ROWS / JPEG_BLOCK_ROWS);
}

ExportFile export_peak_list(const PageState& state, const Panorama& panorama, ListFormat format) {
    ExportFile file;
    if (!state.has_photo() || !state.image_file) {
        file.error = NOTHING_TO_EXPORT;
        return file;
    }
    std::vector<std::size_t> marked;
    // The hills of the placed markers are passed to peak_table along with the other settings.
    for (const Marker& marker : state.markers)
        marked.push_back(marker.hill);
    PeakTable table = peak_table(panorama, state.image_w, state.image_h, state.show_hidden, marked);
    std::string text =
        format == ListFormat::geojson ? peak_table_geojson(table) : peak_table_csv(table);
    file.bytes.assign(text.begin(), text.end());
    file.file_name = peak_list_file_name(state.image_file->name, format);
    file.mime_type =
        format == ListFormat::geojson ? "application/geo+json" : "text/csv;charset=utf-8";
    // The caller uses the row count to say when no peaks are in view.
    file.peaks = table.rows.size();
    return file;
}

ImageExport start_image_export(const PageState& state, const Panorama& panorama) {
    ImageExport job;
    job.format = state.exporting.image_format;
    // Without a photo the job keeps a null photo, and finish_image_export then reports
    // NOTHING_TO_EXPORT.
    if (!state.has_photo() || !state.image_file) return job;
    job.photo = state.image_file;
    // The comment is taken now, so turning the view while the browser encodes does not change it.
    job.comment = view_comment(panorama, state.image_w, state.image_h);
    return job;
}

ExportFile finish_image_export(const ImageExport& job, Bytes encoded) {
    ExportFile file;
    if (!job.photo) {
        file.error = NOTHING_TO_EXPORT;
        return file;
    }
    file.file_name = annotated_file_name(job.photo->name, job.format);
    // A PNG gets no metadata or comment.
    if (job.format == ImageFormat::png) {
        file.bytes = std::move(encoded);
        file.mime_type = "image/png";
        return file;
    }
    file.mime_type = "image/jpeg";
    // A photo that is not a JPEG has no segments to carry: the view comment goes in alone.
    Result<Bytes> carried = carry_jpeg_metadata(without_icc_profile(job.photo->bytes), encoded);
    // When carrying the metadata fails, the comment goes into the encoded JPEG alone.
    Result<Bytes> done = insert_jpeg_comment(carried ? carried.value() : encoded, job.comment);
    if (!done) {
        file.error = "Export failed: " + done.error();
        return file;
    }
    file.bytes = std::move(done.value());
    return file;
}

PageState export_too_large(PageState state, std::uint32_t target_w, std::uint32_t target_h) {
    PageExport& out = state.exporting;
    out.busy = false;
    out.offer_w = target_w;
    out.offer_h = target_h;
    // The JPEG bound applies only when the format is JPEG and the target's long side is exactly
    // 65,500; any other target came from the browser's canvas limits.
    const bool jpeg_bound = state.exporting.image_format == ImageFormat::jpeg &&
                            std::max(target_w, target_h) == JPEG_MAX_SIDE;
    // The offered size is kept in offer_w and offer_h so the page can offer to export at that
    // size.
    out.line = "This photo (" + std::to_string(state.image_w) + "×" +
               std::to_string(state.image_h) + " px) is larger than " +
               (jpeg_bound ? "a JPEG can be (65,500 px a side)" : "the browser can export") +
               "; the largest image it can export is " + std::to_string(target_w) + "×" +
               std::to_string(target_h) + " px.";
    return state;
}

PageState export_offered(PageState state, const ExportFile& file, const Status& download,
                         bool no_peaks) {
    PageExport& out = state.exporting;
    out.busy = false;
    // A new outcome clears any earlier size offer and any link awaiting copy.
    out.offer_w = out.offer_h = 0;
    out.link.clear();
    if (!download) {
        out.line = "Download failed: " + download.error();
        return state;
    }
    out.line = "Exported " + file.file_name + " (browser download)";
    if (no_peaks) out.line += ": no peaks are in view";
    out.line += ".";
    return state;
}

PageState export_failed(PageState state, const std::string& message) {
    state.exporting.busy = false;
    state.exporting.line = message;
    return state;
}

PageState link_offered(PageState state, const std::string& link, const Status& copied) {
    PageExport& out = state.exporting;
    // A copied link is cleared; otherwise it stays shown so it can be copied by hand.
    out.offer_w = out.offer_h = 0;
    if (copied) {
        out.link.clear();
        out.line = LINK_COPIED;
    } else {
        out.link = link;
        out.line = COPY_BY_HAND;
    }
    return state;
}

} // namespace tarnik
